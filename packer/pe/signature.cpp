// The certificate table's placement and the signer's subject, read from the
// table's bytes with a small DER reader (definite lengths only, as DER has).
//
// Format notes: the table is a list of WIN_CERTIFICATE entries, each a u32
// length (header included), a u16 revision (0x0200), a u16 type (0x0002:
// PKCS#7 signed data) and the DER bytes, padded to 8. The signed data:
//   ContentInfo ::= SEQUENCE { contentType OID 1.2.840.113549.1.7.2,
//                              [0] EXPLICIT SignedData }
//   SignedData ::= SEQUENCE { version, digestAlgorithms SET, contentInfo,
//                             [0] IMPLICIT certificates OPTIONAL,
//                             [1] IMPLICIT crls OPTIONAL, signerInfos SET }
//   SignerInfo ::= SEQUENCE { version, issuerAndSerialNumber SEQUENCE
//                             { issuer Name, serialNumber INTEGER }, ... }
//   TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber,
//                                 signature, issuer, validity, subject, ... }
// A Name is a SEQUENCE of SETs (RDNs) of SEQUENCE { OID, value }.
#include "packer/pe/signature.h"

#include <cstdio>
#include <cstring>

#include "packer/text/codepage.h"

namespace packer {
namespace {

using Byte = std::uint8_t;

constexpr std::uint16_t kCertificateRevision = 0x0200;
constexpr std::uint16_t kCertificateTypePkcs7 = 0x0002;
constexpr std::size_t kCertificateHeader = 8;

constexpr Byte kTagInteger = 0x02;
constexpr Byte kTagOid = 0x06;
constexpr Byte kTagSequence = 0x30;
constexpr Byte kTagSet = 0x31;
constexpr Byte kTagContext0 = 0xA0;  // [0], constructed
constexpr Byte kTagUtf8 = 0x0C;
constexpr Byte kTagPrintable = 0x13;
constexpr Byte kTagT61 = 0x14;
constexpr Byte kTagIa5 = 0x16;
constexpr Byte kTagBmp = 0x1E;

// 1.2.840.113549.1.7.2 (PKCS#7 signed data), as its DER content bytes.
constexpr Byte kOidSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};

struct Span {
  const Byte* p = nullptr;
  std::size_t n = 0;
  bool operator==(const Span& o) const { return n == o.n && (n == 0 || std::memcmp(p, o.p, n) == 0); }
};

// One element from the front of `in`: its tag, its content and the whole
// element (tag and length included). False when the bytes are no DER element.
bool Next(Span* in, Byte* tag, Span* content, Span* whole = nullptr) {
  if (in->n < 2 || (in->p[0] & 0x1F) == 0x1F) return false;  // high tag numbers are not used here
  std::size_t header = 2;
  std::size_t length = in->p[1];
  if (length & 0x80) {
    std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || in->n < 2 + count) return false;  // 0: BER's indefinite length
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in->p[2 + i];
    header += count;
  }
  if (length > in->n - header) return false;
  *tag = in->p[0];
  *content = {in->p + header, length};
  if (whole) *whole = {in->p, header + length};
  in->p += header + length;
  in->n -= header + length;
  return true;
}

// The next element, which must carry `want`.
bool Expect(Span* in, Byte want, Span* content, Span* whole = nullptr) {
  Byte tag = 0;
  return Next(in, &tag, content, whole) && tag == want;
}

// A character of a subject as text: RFC 4514's special characters behind a
// backslash; control characters (C0, DEL, C1) as \xNN, never raw on a terminal.
void AppendChar(char32_t c, std::string* out) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
    *out += escaped;
    return;
  }
  if (c < 0x80 && std::strchr(",+\"\\<>;", static_cast<int>(c))) out->push_back('\\');
  *out += EncodeUtf8(c);
}

// An attribute value as UTF-8; false for string types this reader does not know.
bool ValueText(Byte tag, const Span& v, std::string* out) {
  if (tag == kTagUtf8) {
    std::string s(reinterpret_cast<const char*>(v.p), v.n);
    for (std::size_t pos = 0; pos < s.size();) {
      char32_t c;
      std::size_t at = pos;
      if (DecodeUtf8(s, &pos, &c)) {
        AppendChar(c, out);
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<Byte>(s[at])));
        *out += escaped;
        pos = at + 1;
      }
    }
    return true;
  }
  if (tag == kTagPrintable || tag == kTagIa5 || tag == kTagT61) {  // T61 taken as Latin-1, as most readers do
    for (std::size_t i = 0; i < v.n; ++i) AppendChar(v.p[i], out);
    return true;
  }
  if (tag == kTagBmp) {  // UTF-16 big-endian
    if (v.n % 2) return false;
    for (std::size_t i = 0; i < v.n; i += 2) {
      char32_t c = static_cast<char32_t>(v.p[i] << 8 | v.p[i + 1]);
      if (c >= 0xD800 && c < 0xDC00 && i + 3 < v.n) {
        char32_t low = static_cast<char32_t>(v.p[i + 2] << 8 | v.p[i + 3]);
        if (low < 0xDC00 || low >= 0xE000) return false;
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (c >= 0xD800 && c < 0xE000) {
        return false;
      }
      AppendChar(c, out);
    }
    return true;
  }
  return false;
}

// An attribute type: its short name, or the OID in dotted form.
std::string TypeName(const Span& oid) {
  struct Known {
    std::size_t n;
    Byte bytes[9];
    const char* name;
  };
  static const Known known[] = {
      {3, {0x55, 0x04, 0x03}, "CN"},     {3, {0x55, 0x04, 0x06}, "C"},
      {3, {0x55, 0x04, 0x07}, "L"},      {3, {0x55, 0x04, 0x08}, "ST"},
      {3, {0x55, 0x04, 0x09}, "STREET"}, {3, {0x55, 0x04, 0x0A}, "O"},
      {3, {0x55, 0x04, 0x0B}, "OU"},     {3, {0x55, 0x04, 0x05}, "SERIALNUMBER"},
      {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, "E"},
  };
  for (const Known& k : known)
    if (oid.n == k.n && std::memcmp(oid.p, k.bytes, k.n) == 0) return k.name;
  std::string dotted;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < oid.n; ++i) {
    value = (value << 7) | (oid.p[i] & 0x7F);
    if (oid.p[i] & 0x80) {
      if (value > (std::uint64_t{1} << 56)) return "";
      continue;
    }
    if (dotted.empty()) {
      std::uint64_t first = value < 80 ? value / 40 : 2;
      dotted = std::to_string(first) + "." + std::to_string(value - first * 40);
    } else {
      dotted += "." + std::to_string(value);
    }
    value = 0;
  }
  return dotted;
}

// A Name in the order Windows shows it: the last RDN first, ", " between RDNs,
// "+" between the attributes of one RDN. Empty when anything is unreadable.
std::string NameText(Span name) {
  std::vector<std::string> rdns;
  while (name.n > 0) {
    Span set;
    if (!Expect(&name, kTagSet, &set)) return "";
    std::string rdn;
    while (set.n > 0) {
      Span attribute, oid, value;
      Byte tag = 0;
      if (!Expect(&set, kTagSequence, &attribute) || !Expect(&attribute, kTagOid, &oid) ||
          !Next(&attribute, &tag, &value))
        return "";
      std::string type = TypeName(oid);
      std::string text;
      if (type.empty() || !ValueText(tag, value, &text)) return "";
      if (!rdn.empty()) rdn += "+";
      rdn += type + "=" + text;
    }
    rdns.push_back(rdn);
  }
  std::string out;
  for (auto it = rdns.rbegin(); it != rdns.rend(); ++it) out += (out.empty() ? "" : ", ") + *it;
  return out;
}

// The subject of the certificate in `certificates` whose issuer and serial
// number are the signer's.
std::string SubjectOf(Span certificates, const Span& issuer, const Span& serial) {
  while (certificates.n > 0) {
    Span certificate, tbs, field, cert_serial, cert_issuer, subject;
    Byte tag = 0;
    if (!Expect(&certificates, kTagSequence, &certificate)) return "";
    if (!Expect(&certificate, kTagSequence, &tbs)) continue;  // another kind of certificate
    Span probe = tbs;
    if (!Next(&probe, &tag, &field)) continue;
    if (tag == kTagContext0) tbs = probe;  // the optional version
    if (!Expect(&tbs, kTagInteger, &field, &cert_serial) || !Expect(&tbs, kTagSequence, &field) ||
        !Expect(&tbs, kTagSequence, &field, &cert_issuer) || !Expect(&tbs, kTagSequence, &field) ||
        !Expect(&tbs, kTagSequence, &subject))
      continue;
    if (cert_serial == serial && cert_issuer == issuer) return NameText(subject);
  }
  return "";
}

std::uint32_t Le32(const Byte* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

std::string TablePlacementProblem(const SignatureView& view, std::int64_t archive_base, std::uint64_t file_size) {
  std::string table = "the certificate table (offset " + std::to_string(view.offset) + ", " +
                      std::to_string(view.size) + " bytes)";
  std::uint64_t end = static_cast<std::uint64_t>(view.offset) + view.size;
  if (end < file_size)
    return std::to_string(file_size - end) + (file_size - end == 1 ? " byte follows " : " bytes follow ") + table +
           ": bytes were added after signing, and no byte may be";
  if (end > file_size)
    return table + " reaches past the end of the file (" + std::to_string(file_size) +
           " bytes): the signature was cut short";
  if (static_cast<std::int64_t>(view.offset) < archive_base)
    return table + " begins before the archive (offset " + std::to_string(archive_base) +
           "), inside the installer's image, header or texts";
  return "";
}

std::string SignerSubject(const std::vector<std::uint8_t>& table) {
  if (table.size() < kCertificateHeader) return "";
  std::uint32_t length = Le32(table.data());
  std::uint16_t revision = static_cast<std::uint16_t>(table[4] | table[5] << 8);
  std::uint16_t type = static_cast<std::uint16_t>(table[6] | table[7] << 8);
  if (length < kCertificateHeader || length > table.size() || revision != kCertificateRevision ||
      type != kCertificateTypePkcs7)
    return "";
  Span der{table.data() + kCertificateHeader, length - kCertificateHeader};
  Span content_info, oid, explicit_data, signed_data, field;
  if (!Expect(&der, kTagSequence, &content_info) || !Expect(&content_info, kTagOid, &oid) ||
      !(oid == Span{kOidSignedData, sizeof kOidSignedData}) || !Expect(&content_info, kTagContext0, &explicit_data) ||
      !Expect(&explicit_data, kTagSequence, &signed_data))
    return "";
  // version, digestAlgorithms, contentInfo; then the optional certificates
  // and CRLs; the signerInfos SET comes last.
  if (!Expect(&signed_data, kTagInteger, &field) || !Expect(&signed_data, kTagSet, &field) ||
      !Expect(&signed_data, kTagSequence, &field))
    return "";
  Span certificates, signer_infos;
  while (signed_data.n > 0) {
    Byte tag = 0;
    if (!Next(&signed_data, &tag, &field)) return "";
    if (tag == kTagContext0) certificates = field;
    else if (tag == kTagSet) signer_infos = field;
  }
  Span signer_info, issuer_and_serial, issuer, serial;
  if (!Expect(&signer_infos, kTagSequence, &signer_info) || !Expect(&signer_info, kTagInteger, &field) ||
      !Expect(&signer_info, kTagSequence, &issuer_and_serial) ||
      !Expect(&issuer_and_serial, kTagSequence, &field, &issuer) ||
      !Expect(&issuer_and_serial, kTagInteger, &field, &serial))
    return "";
  return SubjectOf(certificates, issuer, serial);
}

}  // namespace packer
