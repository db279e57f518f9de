// ReadNextLocalHeader over hand-made byte runs: both signatures, data descriptors
// passed over (one or several in a row), and what a non-header leaves behind.
#include "archive/local_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/path_utils.h"
#include "core/setup_state.h"
#include "platform/posix/standin.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;
using Bytes = packer::Bytes;

// Writes the low byte first, then the next, so 0x5A21 becomes the bytes 0x21, 0x5A, as the
// archive's little-endian fields are laid out; only the low 16 bits of v reach the output.
void Put16(Bytes* out, unsigned v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}
// Writes the low half first through Put16, so 0xCAFEF00D lands as 0D F0 FE CA.
void Put32(Bytes* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 30-byte local header with the given signature, compressed size and lengths.
Bytes Header(std::uint32_t signature, std::uint32_t compressed, unsigned name_length, unsigned extra_length) {
  // Field offsets follow from the write order: signature 0, version 4, flags 6, method 8, time 10,
  // date 12, CRC 14, compressed size 18, uncompressed size 22, name length 26, extra length 28,
  // which adds up to 30 bytes.
  Bytes h;
  Put32(&h, signature);
  Put16(&h, 20);          // version needed
  Put16(&h, 0x0008);      // flags: bit 3
  Put16(&h, 8);           // method
  Put16(&h, 0x6000);      // time
  Put16(&h, 0x5A21);      // date
  Put32(&h, 0xCAFEF00D);  // CRC-32
  Put32(&h, compressed);
  Put32(&h, 1234);        // uncompressed size
  Put16(&h, name_length);
  Put16(&h, extra_length);
  return h;
}

// A 16-byte data descriptor: its signature and three 32-bit filler values, so N descriptors in a
// row put the next header at offset 16 * N.
Bytes Descriptor() {
  Bytes d;
  Put32(&d, 0x08074b50);
  Put32(&d, 0x11111111);
  Put32(&d, 0x22222222);
  Put32(&d, 0x33333333);
  return d;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class LocalHeaderTest : public testenv::Env {
 protected:
  // The loop tests close the handle themselves and set it to null, so this closes only what is
  // still open and no handle is closed twice.
  void TearDown() override {
    if (g_Setup.PackageFile) CloseHandle(g_Setup.PackageFile);
    Env::TearDown();
  }
  // Writes the bytes as the package file and seeks to `offset`, as the walk does.
  void Open(const Bytes& bytes, std::int32_t offset = 0) {
    testenv::OpenPackage("C:\\archive.bin", bytes);
    g_Setup.LocalSignature = 0x04034b50;
    core::SeekPackage(offset, core::kSeekFromStart);
  }
  static std::uint32_t Field32(unsigned offset) {
    std::uint32_t v;
    // Copies the four bytes instead of casting, so no alignment is assumed for an offset such as
    // 14.
    std::memcpy(&v, g_Setup.LocalHeader + offset, 4);
    return v;
  }
};

TEST_F(LocalHeaderTest, AcceptsBothSignaturesWithTheSameFieldOffsets) {
  // The second signature is read with the same field offsets, so each check below holds for both
  // values.
  for (std::uint32_t signature : {0x04034b50u, 0x50000000u}) {
    Open(Header(signature, 777, 5, 9));
    ASSERT_TRUE(archive::ReadNextLocalHeader()) << std::hex << signature;
    EXPECT_EQ(g_Setup.CompressedLeft, 777);
    EXPECT_EQ(Field32(0), signature);
    EXPECT_EQ(Field32(14), 0xCAFEF00Du);
    EXPECT_EQ(g_Setup.LocalHeader[26], 5);
    EXPECT_EQ(g_Setup.LocalHeader[28], 9);
    // Nulling the handle keeps TearDown from closing it a second time after the loop.
    CloseHandle(g_Setup.PackageFile);
    g_Setup.PackageFile = nullptr;
  }
}

TEST_F(LocalHeaderTest, RefusesOtherSignaturesAndClearsCompressedLeft) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"central directory header", 0x02014b50},
      {"end record", 0x06054b50},
      {"local signature plus one", 0x04034b51},
      {"byte-swapped local signature", 0x504b0304},
  };
  for (const auto& [what, signature] : cases) {
    Open(Header(signature, 777, 5, 0));
    // Starts from a nonzero value so the check below shows that a refusal resets the count rather
    // than leaving it as it was.
    g_Setup.CompressedLeft = 99;
    EXPECT_FALSE(archive::ReadNextLocalHeader()) << what;
    EXPECT_EQ(g_Setup.CompressedLeft, 0) << what;
    EXPECT_EQ(Field32(0), signature) << what << ": the stopping signature stays readable";
    CloseHandle(g_Setup.PackageFile);
    g_Setup.PackageFile = nullptr;
  }
}

TEST_F(LocalHeaderTest, PassesOverOneOrSeveralDescriptorsInARow) {
  for (int descriptors : {1, 2, 5}) {
    Bytes bytes;
    // With 5 descriptors the header starts at 5 * 16 = 80, the FilePos expected below.
    for (int i = 0; i < descriptors; ++i) bytes = Cat({bytes, Descriptor()});
    bytes = Cat({bytes, Header(0x04034b50, 42, 3, 0)});
    Open(bytes);
    ASSERT_TRUE(archive::ReadNextLocalHeader()) << descriptors;
    EXPECT_EQ(g_Setup.CompressedLeft, 42);
    EXPECT_EQ(g_Setup.FilePos, 16 * descriptors) << "FilePos names the header found";
    CloseHandle(g_Setup.PackageFile);
    g_Setup.PackageFile = nullptr;
  }
}

TEST_F(LocalHeaderTest, DescriptorFollowedByTheCentralDirectoryEndsTheWalk) {
  Bytes central;
  Put32(&central, 0x02014b50);
  // Padded to the central header's fixed 46 bytes, so the read sees a whole record and stops on
  // its signature, not on a short read.
  central.resize(46, 0);
  Open(Cat({Descriptor(), central}));
  EXPECT_FALSE(archive::ReadNextLocalHeader());
  EXPECT_EQ(Field32(0), 0x02014b50u);
}

TEST_F(LocalHeaderTest, HeaderBehindAnExtraFieldAndData) {
  // First entry: name "abc", 6 extra bytes, 4 data bytes; the second header stands behind them.
  Bytes first = Cat({Header(0x04034b50, 4, 3, 6), Bytes{'a', 'b', 'c'}, Bytes(6, 0xEE), Bytes{1, 2, 3, 4}});
  // The second header starts at 30 + 3 + 6 + 4 = 43, which is the FilePos checked below.
  Open(Cat({first, Header(0x04034b50, 0, 1, 0), Bytes{'z'}}));
  ASSERT_TRUE(archive::ReadNextLocalHeader());
  // The reader does not pass over the name, extra field or data itself; the caller seeks past them
  // before asking for the next header.
  core::SeekPackage(30 + 3 + 6 + 4, core::kSeekFromStart);
  ASSERT_TRUE(archive::ReadNextLocalHeader());
  EXPECT_EQ(g_Setup.FilePos, 43);
  EXPECT_EQ(g_Setup.CompressedLeft, 0) << "compressed size 0 is taken as it stands";
}

TEST_F(LocalHeaderTest, EndOfFileAndShortReadsLeaveNoSignatureAndNoStaleFields) {
  Open(Header(0x04034b50, 777, 5, 9));
  ASSERT_TRUE(archive::ReadNextLocalHeader());
  // Only the extra-length field, 09 00, is left to read, so Field32(0) sees 9 with zeros filling
  // the rest of the buffer.
  core::SeekPackage(28, core::kSeekFromStart);  // two bytes left
  EXPECT_FALSE(archive::ReadNextLocalHeader());
  EXPECT_EQ(Field32(0), 0x00000009u) << "the two bytes read, zeros behind them";
  core::SeekPackage(30, core::kSeekFromStart);  // nothing left
  EXPECT_FALSE(archive::ReadNextLocalHeader());
  // All 30 bytes read as zero, so nothing from the earlier successful read stays in the buffer.
  for (unsigned i = 0; i < 30; ++i) EXPECT_EQ(g_Setup.LocalHeader[i], 0) << i;
}

TEST_F(LocalHeaderTest, CutHeaderIsAcceptedWithZerosWhereTheFileEnded) {
  Bytes cut = Header(0x04034b50, 777, 5, 9);
  // The 20 kept bytes end partway through the compressed size at offset 18; everything from offset
  // 20 on reads as zero.
  cut.resize(20);  // signature .. part of the compressed size
  Open(cut);
  ASSERT_TRUE(archive::ReadNextLocalHeader());
  EXPECT_EQ(g_Setup.LocalHeader[26], 0) << "name length of a cut header is 0, never a stale value";
}

TEST_F(LocalHeaderTest, FailedSeekEndsTheWalk) {
  Open(Cat({Header(0x04034b50, 1, 0, 0), Header(0x04034b50, 2, 0, 0)}));
  // A negative offset from the start fails; FilePos records -1 while the file stays at 0.
  core::SeekPackage(-1, core::kSeekFromStart);
  ASSERT_EQ(g_Setup.FilePos, -1);
  EXPECT_FALSE(archive::ReadNextLocalHeader()) << "the file still stands at 0, where a header is";
  EXPECT_EQ(Field32(0), 0u);
}

}  // namespace
