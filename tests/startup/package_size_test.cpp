// The integrity check of a downloaded package: the archive must end with the ZIP
// end record and its comment at the end of the file, or where an Authenticode
// certificate table named by the PE headers begins (behind zero bytes that align
// it to 8); or the file ends with the trailer marker "QWJ" and any byte. The scan
// for the end record starts at the archive, never in the stub image.
#include "startup/package_size.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/package_format.h"
#include "core/setup_state.h"
#include "platform/posix/standin.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;
using Bytes = packer::Bytes;

Bytes Package(const std::string& comment = "", const std::string& data = "hi") {
  packer::ArchiveEntry e;
  e.name = "a.txt";
  e.data.assign(data.begin(), data.end());
  return testenv::MakePackage({}, {e}, comment);
}

Bytes Append(Bytes b, const std::string& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes EndRecord(std::uint16_t comment_length) {
  Bytes r = {0x50, 0x4B, 0x05, 0x06};
  r.resize(20, 0);
  r.push_back(static_cast<std::uint8_t>(comment_length));
  r.push_back(static_cast<std::uint8_t>(comment_length >> 8));
  return r;
}

void Put16(Bytes* b, std::size_t at, std::uint16_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes* b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v));
  Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// PE headers written into the fake stub image, field by field.
constexpr std::size_t kPeAt = 0x80;           // e_lfanew, as mingw links the stub
constexpr std::size_t kOptional = kPeAt + 24;  // "PE\0\0" and the 20-byte COFF header
// The security directory (entry 4 of 8-byte entries): behind 96 bytes of the
// PE32 optional header, 112 of the PE32+ one.
std::size_t SecurityEntry(bool pe32_plus) { return kOptional + (pe32_plus ? 112 : 96) + 4 * 8; }

Bytes WithPeHeaders(Bytes package, bool pe32_plus) {
  Put32(&package, 0x3C, kPeAt);
  package[kPeAt] = 'P', package[kPeAt + 1] = 'E';
  Put16(&package, kOptional, pe32_plus ? 0x20b : 0x10b);  // the optional header's magic
  Put32(&package, kOptional + (pe32_plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  return package;
}

void SetSecurityDirectory(Bytes* package, bool pe32_plus, std::uint32_t offset, std::uint32_t size) {
  Put32(package, SecurityEntry(pe32_plus), offset);
  Put32(package, SecurityEntry(pe32_plus) + 4, size);
}

// A package as a signing tool leaves it: zero bytes up to a multiple of 8, then
// a certificate table (a WIN_CERTIFICATE header: length, revision 2.0, type
// PKCS#7, then filler for the signature), named by the security directory.
Bytes Signed(Bytes package, bool pe32_plus, std::size_t table_size = 1024) {
  while (package.size() % 8 != 0) package.push_back(0);
  std::uint32_t at = static_cast<std::uint32_t>(package.size());
  Bytes table(table_size, 0xA5);
  Put32(&table, 0, static_cast<std::uint32_t>(table_size));
  Put16(&table, 4, 0x0200);
  Put16(&table, 6, 0x0002);
  package.insert(package.end(), table.begin(), table.end());
  SetSecurityDirectory(&package, pe32_plus, at, static_cast<std::uint32_t>(table_size));
  return package;
}

// A PE package (of the kind asked for) whose size is `remainder` modulo 8: the
// packed file's length takes up the difference, so its signed form has
// 8 - remainder bytes of padding (none for 0).
Bytes PePackage(bool pe32_plus, std::size_t remainder, std::size_t comment = 0) {
  std::size_t size = Package(std::string(comment, 'c')).size();
  std::string data = "hi" + std::string((remainder + 8 - size % 8) % 8, '!');
  return WithPeHeaders(Package(std::string(comment, 'c'), data), pe32_plus);
}

class PackageSizeTest : public testenv::Env {
 protected:
  // True when the check passed; false when it showed its message and ended the program.
  bool Check(const Bytes& bytes, int archive_base = core::kTextsStart, bool fail_size_query = false) {
    testenv::OpenPackage("C:\\Setup.exe", bytes);
    standin::FailFileSizeQuery(fail_size_query);
    try {
      startup::CheckPackageSize(archive_base);
    } catch (const standin::ProcessExit& exit) {
      EXPECT_EQ(exit.code, core::kExitFailed) << "the integrity check ends the program as a failure";
      EXPECT_EQ(standin::RecordedMessageBoxes().size(), 1u);
      EXPECT_EQ(standin::RecordedMessageBoxes().at(0).text, core::kTextBadSize);
      EXPECT_EQ(standin::RecordedMessageBoxes().at(0).caption, core::kCaptionError);
      EXPECT_EQ(standin::RecordedMessageBoxes().at(0).type, MB_OK | MB_ICONERROR);
      EXPECT_FALSE(g_Setup.SizeCheckPassed);
      // The check closed the package file: a second close fails.
      return false;
    }
    EXPECT_TRUE(g_Setup.SizeCheckPassed);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    CloseHandle(g_Setup.PackageFile);
    return true;
  }
};

TEST_F(PackageSizeTest, Cases) {
  Bytes big_comment_package = Package(std::string(65535, 'c'));
  Bytes cut = Package();
  cut.resize(cut.size() - 30);
  // A stray end record early in the window whose length does not reach the end,
  // then the real one that does.
  Bytes two_records = Append(Package(), "");
  {
    Bytes stray = EndRecord(3);
    two_records.insert(two_records.begin() + 34304 + 20 + 2, stray.begin(), stray.end());
  }
  Bytes end_record_at_one = EndRecord(0);
  end_record_at_one.insert(end_record_at_one.begin(), 0);
  Bytes tiny_qwj(30, 'x');
  tiny_qwj[26] = 'Q', tiny_qwj[27] = 'W', tiny_qwj[28] = 'J';
  struct Case {
    const char* what;
    Bytes bytes;
    bool passes;
    int archive_base = core::kTextsStart;
  } cases[] = {
      {"end record without comment at the very end", Package(), true},
      {"end record with a 100-byte comment", Package(std::string(100, 'c')), true},
      {"end record with the longest comment (window edge)", big_comment_package, true},
      {"one byte appended", Append(Package(), "x"), false},
      {"appended trailer marker QWJ plus any byte", Append(Package(), "QWJ\xff"), true},
      {"appended QWJ without a fourth byte", Append(Package(), "QWJ"), false},
      {"lowercase trailer is not the marker", Append(Package(), "qwjX"), false},
      {"a small file ending in QWJ passes on the marker alone", tiny_qwj, true, 0},
      {"cut short inside the archive", cut, false},
      {"22 bytes", Bytes(22, 0), false, 0},
      {"end record alone, exactly 22 bytes", EndRecord(0), false, 0},
      {"23 bytes holding an end record at 1", end_record_at_one, true, 0},
      {"stray signature skipped, the later record passes", two_records, true},
      {"comment length one short of the end", Append(Package("ab"), "c"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(Check(c.bytes, c.archive_base), c.passes);
  }
}

TEST_F(PackageSizeTest, FailedSizeQueryFails) { EXPECT_FALSE(Check(Package(), core::kTextsStart, true)); }

TEST_F(PackageSizeTest, TailIsReadInOneBlockNoLargerThanTheWindow) {
  Bytes bytes = Package(std::string(1000, 'c'));
  bytes.insert(bytes.begin() + 34400, 200000, 0);  // a large package: the extra data grows
  // The stub's offset fields are not looked at by the check, so the inserted bytes are harmless.
  standin::ResetHeapPeak();
  long long before = standin::HeapInUse();
  EXPECT_TRUE(Check(bytes));
  EXPECT_LE(standin::HeapPeak() - before, 65558);
  EXPECT_EQ(standin::HeapInUse(), before);  // the block was freed
}

}  // namespace

namespace {

TEST_F(PackageSizeTest, SignedPackages) {
  const bool kPe32 = false, kPe32Plus = true;
  Bytes unsigned32 = PePackage(kPe32, 2);
  std::size_t archive_end = unsigned32.size();
  Bytes padding_not_zero = Signed(unsigned32, kPe32);
  padding_not_zero[archive_end + 3] = 1;
  Bytes cut_short = Signed(unsigned32, kPe32);
  cut_short.pop_back();
  Bytes overlapping = Signed(unsigned32, kPe32);
  SetSecurityDirectory(&overlapping, kPe32, static_cast<std::uint32_t>(archive_end - 10),
                       static_cast<std::uint32_t>(overlapping.size() - (archive_end - 10)));
  Bytes in_image = Signed(unsigned32, kPe32);
  SetSecurityDirectory(&in_image, kPe32, 0x400, static_cast<std::uint32_t>(in_image.size() - 0x400));
  Bytes in_texts = Signed(unsigned32, kPe32);
  SetSecurityDirectory(&in_texts, kPe32, core::kTextsStart - 8,
                       static_cast<std::uint32_t>(in_texts.size() - (core::kTextsStart - 8)));
  // Offset and size that add up to the file's size only modulo 2^32.
  Bytes wrapping = Signed(unsigned32, kPe32);
  SetSecurityDirectory(&wrapping, kPe32, static_cast<std::uint32_t>(wrapping.size() + 8), 0xFFFFFFF8u);
  // Eight zero bytes before an aligned table: one more than alignment needs.
  Bytes too_much_padding = PePackage(kPe32, 0);
  too_much_padding.resize(too_much_padding.size() + 8, 0);
  too_much_padding = Signed(too_much_padding, kPe32);
  // A table that begins at an odd offset: right behind the archive it passes;
  // zero bytes before it align nothing and fail.
  Bytes unaligned = PePackage(kPe32, 3);
  std::size_t unaligned_at = unaligned.size();
  unaligned.resize(unaligned.size() + 16, 0xA5);
  SetSecurityDirectory(&unaligned, kPe32, static_cast<std::uint32_t>(unaligned_at), 16);
  Bytes unaligned_after_zeros = PePackage(kPe32, 3);
  unaligned_after_zeros.resize(unaligned_after_zeros.size() + 2, 0);
  std::size_t after_zeros_at = unaligned_after_zeros.size();
  unaligned_after_zeros.resize(unaligned_after_zeros.size() + 16, 0xA5);
  SetSecurityDirectory(&unaligned_after_zeros, kPe32, static_cast<std::uint32_t>(after_zeros_at), 16);
  // PE headers that the DOS header places past the stub image are not read.
  Bytes headers_past_image = Signed(unsigned32, kPe32);
  Put32(&headers_past_image, 0x3C, core::kStubSize - 100);

  struct Case {
    const char* what;
    Bytes bytes;
    bool passes;
  } cases[] = {
      {"unsigned PE32", unsigned32, true},
      {"unsigned PE32+", PePackage(kPe32Plus, 5), true},
      {"PE32 signed without padding", Signed(PePackage(kPe32, 0), kPe32), true},
      {"PE32 signed behind 6 bytes of padding", Signed(unsigned32, kPe32), true},
      {"PE32+ signed without padding", Signed(PePackage(kPe32Plus, 0), kPe32Plus), true},
      {"PE32+ signed behind 1 byte of padding", Signed(PePackage(kPe32Plus, 7), kPe32Plus), true},
      {"signed, longest comment and 7 bytes of padding (window edge)",
       Signed(PePackage(kPe32, 1, 65535), kPe32), true},
      {"padding not zero", padding_not_zero, false},
      {"one byte appended after the signature", Append(Signed(unsigned32, kPe32), "x"), false},
      {"signature cut short", cut_short, false},
      {"table overlapping the archive's end record", overlapping, false},
      {"table inside the stub image", in_image, false},
      {"table inside the header and texts", in_texts, false},
      {"table size wrapping round 2^32", wrapping, false},
      {"eight zero bytes before the table", too_much_padding, false},
      {"unaligned table right behind the archive", unaligned, true},
      {"zero bytes before an unaligned table", unaligned_after_zeros, false},
      {"PE headers past the stub image: the table is not seen", headers_past_image, false},
      {"PE32 header read as PE32+: the directory is not where it looks",
       Signed(PePackage(kPe32Plus, 2), kPe32), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(Check(c.bytes), c.passes);
  }
}

// Bytes of the stub image that look like an end record whose comment reaches
// exactly to where a cut download ends: the scan starts at the archive, so the
// cut package fails. (The real i686 stub holds the signature in its code; the
// packer's tests cut a real package at such a length.)
TEST_F(PackageSizeTest, StubBytesNeverPassACutPackage) {
  packer::ArchiveEntry e;
  e.name = "big.bin";
  e.data.resize(60000);
  for (std::size_t i = 0; i < e.data.size(); ++i) e.data[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  Bytes package = testenv::MakePackage({}, {e});
  const std::size_t kLookalikeAt = 20000;  // inside the stub image
  const std::size_t kCut = 70000;          // inside the archive, within 65558 bytes of the look-alike
  ASSERT_GT(package.size(), kCut);
  Bytes lookalike = EndRecord(static_cast<std::uint16_t>(kCut - kLookalikeAt - 22));
  std::copy(lookalike.begin(), lookalike.end(), package.begin() + kLookalikeAt);
  EXPECT_TRUE(Check(package));
  TearDown();
  SetUp();
  package.resize(kCut);
  EXPECT_FALSE(Check(package));
}

}  // namespace
