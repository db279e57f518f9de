// Signing in the packer: the checks of the signing options before a build, the
// comment that spares a signed package its alignment padding, and the signer's
// subject read from a certificate table (built here element by element in DER;
// osslsigncode's own signatures are read in signing_cli_test.sh).
#include "packer/pe/signing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "packer/read/package_reader.h"
#include "packer/pe/signature.h"
#include "support/packages.h"

namespace packer {
namespace {

// --- DER, element by element ---------------------------------------------------

Bytes Tlv(std::uint8_t tag, const Bytes& content) {
  // Writes a DER tag, a definite length and the content. A length below 0x80 takes one byte, a
  // length below 0x100 takes 0x81 and one byte, and any other takes 0x82 and two bytes, high byte
  // first. For example, 200 content bytes give 81 C8 and 300 give 82 01 2C.
  Bytes out = {tag};
  std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
// Joins the parts in the order given, which is how several DER elements become the content of one.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// SEQUENCE (0x30) and SET (0x31) keep their elements in the order written, and the multi-valued
// RDN test reads them back in that order.
Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Cat(parts)); }
Bytes Set(std::initializer_list<Bytes> parts) { return Tlv(0x31, Cat(parts)); }
// An INTEGER with a single content byte, used for the versions and serials here.
Bytes Int(std::uint8_t v) { return Tlv(0x02, {v}); }
// Copies the bytes of `s` without conversion, so UTF-8 text and invalid bytes reach the reader
// exactly as written.
Bytes Str(std::uint8_t tag, const std::string& s) { return Tlv(tag, Bytes(s.begin(), s.end())); }

// Attribute type OIDs, already in encoded content form for Tlv(0x06, ...).
const Bytes kCn = {0x55, 0x04, 0x03};  // 2.5.4.3
const Bytes kO = {0x55, 0x04, 0x0A};   // 2.5.4.10
const Bytes kC = {0x55, 0x04, 0x06};   // 2.5.4.6
// An attribute: SEQUENCE { OID, value of `tag` }.
Bytes Attr(const Bytes& oid, std::uint8_t tag, const std::string& value) {
  return Seq({Tlv(0x06, oid), Str(tag, value)});
}
// The string tags that the subject tests put in attribute values: UTF8String, PrintableString and
// BMPString.
constexpr std::uint8_t kUtf8 = 0x0C, kPrintable = 0x13, kBmp = 0x1E;

// The one issuer name, a single RDN with a CN. Every certificate and the SignerInfo use it, so
// certificates in a table differ only by serial and subject, and the signer is found by serial.
const Bytes kIssuer = Seq({Set({Attr(kCn, kUtf8, "Test CA")})});
// An AlgorithmIdentifier with its OID and no parameters, used in every algorithm slot.
const Bytes kSha256 = Seq({Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01})});

// Certificate ::= SEQUENCE { TBSCertificate, algorithm, signature BIT STRING }
Bytes Certificate(std::uint8_t serial, const Bytes& issuer, const Bytes& subject) {
  // TBSCertificate in field order: [0] version holding INTEGER 2, serial, signature algorithm,
  // issuer, validity as two UTCTime values, subject, and a SEQUENCE with only an algorithm
  // identifier where the public key goes. No extensions are written.
  Bytes tbs = Seq({Tlv(0xA0, Int(2)), Int(serial), kSha256, issuer,
                   Seq({Str(0x17, "250101000000Z"), Str(0x17, "350101000000Z")}), subject, Seq({kSha256})});
  // The outer signature BIT STRING holds 0 unused bits and one byte.
  return Seq({tbs, kSha256, Tlv(0x03, {0x00, 0x01})});
}

// A WIN_CERTIFICATE (revision 2.0, PKCS#7) holding signed data with these
// certificates and one SignerInfo naming `serial` of kIssuer.
Bytes Table(const Bytes& certificates, std::uint8_t serial, std::uint16_t revision = 0x0200) {
  const Bytes kSignedDataOid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
  // SignerInfo: version 1, IssuerAndSerialNumber of kIssuer and `serial`, digest and signature
  // algorithms, and a three-byte signature. Whether any certificate carries `serial` decides which
  // subject, if any, comes back.
  Bytes signer = Seq({Int(1), Seq({kIssuer, Int(serial)}), kSha256, kSha256, Tlv(0x04, {1, 2, 3})});
  // SignedData: version 1, one digest algorithm, an encapsulated content info with a type and no
  // content, the certificates inside [0], and a SET holding the one SignerInfo.
  Bytes signed_data = Seq({Int(1), Set({kSha256}), Seq({Tlv(0x06, {0x2B, 0x06, 0x01})}), Tlv(0xA0, certificates),
                           Set({signer})});
  Bytes der = Seq({Tlv(0x06, kSignedDataOid), Tlv(0xA0, signed_data)});
  // dwLength counts the 8-byte header plus the DER, but not the padding added below.
  std::uint32_t length = static_cast<std::uint32_t>(8 + der.size());
  // The WIN_CERTIFICATE header, little-endian: dwLength in four bytes, then wRevision and
  // wCertificateType in two bytes each.
  Bytes header = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24),
                  static_cast<std::uint8_t>(revision), static_cast<std::uint8_t>(revision >> 8),
                  0x02, 0x00};  // type: PKCS#7 signed data
  Bytes table = Cat({header, der});
  while (table.size() % 8) table.push_back(0);
  return table;
}

// Two certificates from one issuer share the table, and the SignerInfo's serial picks between them
// whatever their order. RDNs are shown in the reverse of their encoded order, so an encoded C, O,
// CN comes back as CN, O, C.
TEST(SignerSubject, ReadsTheSignersCertificateOnly) {
  Bytes signer_subject = Seq({Set({Attr(kC, kPrintable, "DE")}), Set({Attr(kO, kUtf8, "Caf\xc3\xa9 Tests")}),
                              Set({Attr(kCn, kUtf8, "Pellmor Signer")})});
  Bytes other = Certificate(7, kIssuer, Seq({Set({Attr(kCn, kUtf8, "Someone Else")})}));
  Bytes signer = Certificate(9, kIssuer, signer_subject);
  EXPECT_EQ(SignerSubject(Table(Cat({other, signer}), 9)), "CN=Pellmor Signer, O=Caf\xc3\xa9 Tests, C=DE");
  EXPECT_EQ(SignerSubject(Table(Cat({other, signer}), 7)), "CN=Someone Else");
}

// In the BMPString case, 0x20AC becomes the UTF-8 bytes E2 82 AC and the surrogate pair D83D DE00
// becomes one four-byte character. Attributes of one RDN are joined with '+' in encoded order. The
// unread string type empties the whole result, not just that attribute.
TEST(SignerSubject, Texts) {
  struct Case {
    const char* what;
    Bytes subject;
    std::string shown;
  } cases[] = {
      {"BMPString (UTF-16 big-endian)",
       Seq({Set({Seq({Tlv(0x06, kCn), Tlv(kBmp, {0x00, 'A', 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00})})})}),
       "CN=A\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a multi-valued RDN", Seq({Set({Attr(kO, kUtf8, "X"), Attr(kCn, kUtf8, "Y")})}), "O=X+CN=Y"},
      {"RFC 4514 specials escaped", Seq({Set({Attr(kCn, kUtf8, "Smith, John+Co")})}), "CN=Smith\\, John\\+Co"},
      {"terminal controls escaped", Seq({Set({Attr(kCn, kUtf8, "a\x1b[31mb\xc2\x9b")})}), "CN=a\\x1B[31mb\\x9B"},
      {"bytes that are no UTF-8", Seq({Set({Attr(kCn, kUtf8, "a\xff")})}), "CN=a\\xFF"},
      {"an unknown attribute in dotted form", Seq({Set({Seq({Tlv(0x06, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37}),
                                                             Str(kUtf8, "v")})})}),
       "1.3.6.1.4.1.311=v"},
      {"a string type not read: unknown", Seq({Set({Seq({Tlv(0x06, kCn), Str(0x1C, "abcd")})})}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Serial 1 is used in both the certificate and the SignerInfo, so only the subject decides the
    // text.
    EXPECT_EQ(SignerSubject(Table(Certificate(1, kIssuer, c.subject), 1)), c.shown);
  }
}

TEST(SignerSubject, DamagedOrUnusualTablesGiveNothing) {
  // The undamaged table is asserted first, so each empty result below comes from its one
  // alteration.
  Bytes good = Table(Certificate(1, kIssuer, Seq({Set({Attr(kCn, kUtf8, "S")})})), 1);
  ASSERT_EQ(SignerSubject(good), "CN=S");
  Bytes indefinite = good;
  indefinite[9] = 0x80;  // the ContentInfo's length byte: BER's indefinite form
  Bytes long_entry = good;
  std::size_t claimed = good.size() + 1;  // the entry claims more than the table holds
  // Only the two low bytes of dwLength are rewritten; the high two stay zero, as they are for any
  // table under 65536 bytes. A 600-byte table then claims 601.
  long_entry[0] = static_cast<std::uint8_t>(claimed), long_entry[1] = static_cast<std::uint8_t>(claimed >> 8);
  struct Case {
    const char* what;
    Bytes table;
  } cases[] = {
      {"empty", {}},
      {"another revision", Table(Certificate(1, kIssuer, Seq({Set({Attr(kCn, kUtf8, "S")})})), 1, 0x0100)},
      {"the signer's certificate is not in the table", Table(Certificate(1, kIssuer, Seq({})), 2)},
      {"indefinite length", indefinite},
      {"entry longer than the table", long_entry},
  };
  // Besides the altered copies, the cases are: no bytes, revision 0x0100, and a SignerInfo serial
  // (2) that no certificate carries.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SignerSubject(c.table), "");
  }
  // Cuts at 8, 15, 22 and so on in steps of 7. Each copy's length field is set to the cut, so the
  // header agrees with the bytes left and only the unfinished DER can be refused.
  for (std::size_t cut = 8; cut < good.size() - 8; cut += 7) {  // cut anywhere: never a crash, never a guess
    Bytes truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    truncated[0] = static_cast<std::uint8_t>(cut), truncated[1] = static_cast<std::uint8_t>(cut >> 8);
    EXPECT_EQ(SignerSubject(truncated), "") << "cut at " << cut;
  }
}

// --- the comment that aligns the package ---------------------------------------

TEST(AlignForSigning, EveryRemainderEndsOnAMultipleOfEightAndPassesTheCheck) {
  // mkdtemp fills in the X's in place, so `pattern` has to be a writable array.
  char pattern[] = "/tmp/pellmor-align-XXXXXX";
  std::string dir = mkdtemp(pattern);
  // One package per data size from 0 through 7, each aligned, written out and read back.
  for (std::size_t extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE("file of " + std::to_string(extra) + " bytes");
    ArchiveEntry e;
    e.name = "setup.inf";
    e.data.assign(extra, 'x');
    Bytes package = testenv::MakePackage({}, {e});
    std::size_t before = package.size();
    AlignForSigning(&package);
    EXPECT_EQ(package.size() % 8, 0u);
    // package[before - 2] is the low byte of the end record's comment length. For example, a
    // 1021-byte package gains 3 bytes and the byte reads 3, while an already aligned package gains
    // 0.
    EXPECT_EQ(package.size() - before, package[before - 2]);  // the comment length says how many were added
    std::string path = dir + "/Setup.exe";
    // The unnamed ofstream closes at the end of this statement, so the file is complete before
    // ReadPackage opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(package.data()),
                                                static_cast<std::streamsize>(package.size()));
    ReadRequest request;
    request.package_path = path;
    ReadResult result;
    ASSERT_TRUE(ReadPackage(request, &result));
    EXPECT_TRUE(result.header.size_check_passed);
    // problems[0] is streamed only when the expectation fails, that is, when the list is not
    // empty.
    EXPECT_TRUE(result.problems.empty()) << result.problems[0];
  }
  // The directory is removed once, after all eight packages.
  std::system(("rm -rf '" + dir + "'").c_str());
}

// --- the signing options ---------------------------------------------------------

class PrepareSigningTest : public ::testing::Test {
 protected:
  // The PKCS#12 file name begins with '-' for the relative-path case. The password file holds a CR
  // LF and a second line, and only the first line without its CR is expected to be used.
  void SetUp() override {
    char pattern[] = "/tmp/pellmor-signing-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ + "/cert.pem") << "certificate";
    std::ofstream(dir_ + "/key.pem") << "key";
    std::ofstream(dir_ + "/-id.p12") << "pkcs12";
    std::ofstream(dir_ + "/pass.txt") << "s3cret\r\nsecond line\n";
    // A stand-in osslsigncode: only found on PATH, never run here.
    std::string fake = dir_ + "/bin/osslsigncode";
    // Makes an executable one-line shell script as the program file in bin.
    std::system(("mkdir -p '" + dir_ + "/bin' && printf '#!/bin/sh\\n' > '" + fake + "' && chmod +x '" + fake + "'")
                    .c_str());
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // PATH is replaced rather than extended, so the search can find only the file in bin; the old
    // value is kept for TearDown.
    setenv("PATH", (dir_ + "/bin").c_str(), 1);
    setenv("PELLMOR_TEST_SIGNING_PASSWORD", "from the environment", 1);
  }
  void TearDown() override {
    // Restoring PATH here also undoes the /nonexistent PATH that a test sets.
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("PELLMOR_TEST_SIGNING_PASSWORD");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  std::string saved_path_;
};

TEST_F(PrepareSigningTest, RefusesIncompleteOrConflictingOptions) {
  std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem", p12 = dir_ + "/-id.p12";
  // The braces fill the six SigningOptions fields in this order: certificate, key, PKCS#12 file,
  // password file, password variable, timestamp URL. `message` is matched as a substring.
  struct Case {
    const char* what;
    SigningOptions o;
    int code;
    const char* message;
  } cases[] = {
      {"a password without anything to sign with", {{}, {}, {}, dir_ + "/pass.txt", {}, {}}, kExitUsage,
       "need --sign-pkcs12"},
      {"a timestamp without anything to sign with", {{}, {}, {}, {}, {}, "http://ts.example"}, kExitUsage,
       "need --sign-pkcs12"},
      {"a certificate without its key", {cert, {}, {}, {}, {}, {}}, kExitUsage, "--sign-cert needs --sign-key"},
      {"a key without its certificate", {{}, key, {}, {}, {}, {}}, kExitUsage, "--sign-key needs --sign-cert"},
      {"PKCS#12 and PEM together", {cert, key, p12, {}, {}, {}}, kExitUsage, "not both"},
      {"two password sources", {{}, {}, p12, dir_ + "/pass.txt", "PELLMOR_TEST_SIGNING_PASSWORD", {}}, kExitUsage,
       "not both"},
      {"a timestamp URL that is no http(s)", {{}, {}, p12, {}, {}, "ftp://ts.example"}, kExitUsage,
       "no http:// or https:// URL"},
      {"an unset password variable", {{}, {}, p12, {}, "PELLMOR_TEST_UNSET_VARIABLE", {}}, kExitUsage,
       "PELLMOR_TEST_UNSET_VARIABLE is not set"},
      {"an unreadable key", {cert, dir_ + "/missing.pem", {}, {}, {}, {}}, kExitIo, "--sign-key: cannot read"},
      {"an unreadable password file", {{}, {}, p12, dir_ + "/missing.txt", {}, {}}, kExitIo,
       "--sign-password-file: cannot read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SigningPlan plan;
    Failure f = PrepareSigning(c.o, &plan);
    EXPECT_EQ(f.code, c.code);
    EXPECT_NE(f.message.find(c.message), std::string::npos) << f.message;
  }
  SigningPlan plan;
  // With no signing program on PATH, a complete PEM pair still fails, with kExitIo and an install
  // hint.
  setenv("PATH", "/nonexistent", 1);
  Failure f = PrepareSigning({cert, key, {}, {}, {}, {}}, &plan);
  EXPECT_EQ(f.code, kExitIo);
  EXPECT_NE(f.message.find("apt-get install osslsigncode"), std::string::npos) << f.message;
}

TEST_F(PrepareSigningTest, PasswordsGoThroughThePipeNeverOnTheCommandLine) {
  std::string p12 = dir_ + "/-id.p12";
  SigningPlan plan;
  // The same plan serves three preparations, and each successful call refills it.
  ASSERT_EQ(PrepareSigning({{}, {}, p12, dir_ + "/pass.txt", {}, "https://ts.example"}, &plan).code, kExitOk);
  EXPECT_EQ(plan.program, dir_ + "/bin/osslsigncode");
  EXPECT_EQ(plan.password, std::optional<std::string>("s3cret"));  // the first line, without its CR
  // Only the descriptor path appears, never the password. The absolute PKCS#12 path passes
  // unchanged, and the timestamp URL follows -ts at the end.
  std::vector<std::string> expected = {"sign",     "-h",         "sha256", "-pkcs12", p12,
                                       "-readpass", "/dev/fd/3", "-ts",    "https://ts.example"};
  EXPECT_EQ(plan.arguments, expected);

  ASSERT_EQ(PrepareSigning({{}, {}, p12, {}, "PELLMOR_TEST_SIGNING_PASSWORD", {}}, &plan).code, kExitOk);
  EXPECT_EQ(plan.password, std::optional<std::string>("from the environment"));
  // No argument may hold the password text taken from the variable.
  for (const std::string& a : plan.arguments) EXPECT_EQ(a.find("environment"), std::string::npos);

  // A relative path that begins with '-' is not read as an option.
  char cwd[4096];
  // The working directory is restored before the result is asserted, so a failure cannot leave the
  // process inside the directory that TearDown deletes.
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  Failure f = PrepareSigning({{}, {}, "-id.p12", {}, {}, {}}, &plan);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(f.code, kExitOk) << f.message;
  // The relative name gains a ./ prefix. With no password source there is no -readpass, and
  // `password` stays empty.
  EXPECT_EQ(plan.arguments, (std::vector<std::string>{"sign", "-h", "sha256", "-pkcs12", "./-id.p12"}));
  EXPECT_FALSE(plan.password);
}

}  // namespace
}  // namespace packer
