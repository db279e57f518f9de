// CRC-32: the table, the byte step, and UpdateCrc against zlib's crc32, over
// pieces and at every alignment; each of its two ways (the tables, and
// carry-less multiplication where the processor has it) on its own.
#include "core/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "decode/reference_codecs.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

class Crc32 : public testenv::Env {
 protected:
  static u32 Finished(const std::string& data) {
    u32 r = core::kCrcStart;
    core::UpdateCrc(reinterpret_cast<const u8*>(data.data()), static_cast<i32>(data.size()), &r);
    return r ^ core::kCrcStart;
  }
};

TEST_F(Crc32, TableIsTheStandardReflectedTable) {
  const z_crc_t* zlib_table = get_crc_table();
  for (u32 i = 0; i < 256; ++i) ASSERT_EQ(g_Setup.CrcTable[i], zlib_table[i]) << i;
}

TEST_F(Crc32, ByteStepHasNoInversion) {
  EXPECT_EQ(core::CrcStep(0, 0), 0u);
  EXPECT_EQ(core::CrcStep(1, 0), g_Setup.CrcTable[1]);
  EXPECT_EQ(core::CrcStep(0x12, 0xABCDEF00), g_Setup.CrcTable[0x12] ^ 0x00ABCDEF);
}

TEST_F(Crc32, KnownAnswers) {
  EXPECT_EQ(Finished(""), 0u);
  EXPECT_EQ(Finished("123456789"), 0xCBF43926u);
  EXPECT_EQ(Finished("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// Every length 0..100 at every start alignment 0..7, against zlib and against
// the bytewise step.
TEST_F(Crc32, MatchesZlibAndTheByteStepAtEveryLengthAndAlignment) {
  std::string data = decodetest::MakeData(decodetest::DataKind::Random, 120, 1);
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length = 0; length <= 100; ++length) {
      std::string piece = data.substr(offset, length);
      u32 bytewise = core::kCrcStart;
      for (unsigned char c : piece) bytewise = core::CrcStep(c, bytewise);
      ASSERT_EQ(Finished(piece), decodetest::ZlibCrc(piece)) << offset << " " << length;
      ASSERT_EQ(Finished(piece), bytewise ^ core::kCrcStart);
    }
}

TEST_F(Crc32, PiecesGiveTheSameRegisterAsTheWhole) {
  std::string data = decodetest::MakeData(decodetest::DataKind::Mixed, 70000, 2);
  std::mt19937 rng(3);
  for (int round = 0; round < 50; ++round) {
    u32 r = core::kCrcStart;
    size_t at = 0;
    while (at < data.size()) {
      size_t n = std::min<size_t>(data.size() - at, rng() % 40000);
      core::UpdateCrc(reinterpret_cast<const u8*>(data.data() + at), static_cast<i32>(n), &r);
      at += n;
    }
    ASSERT_EQ(r ^ core::kCrcStart, decodetest::ZlibCrc(data));
  }
}

// Both ways against zlib: every length up to 300 and lengths around the fold's
// steps and the decoder's 32 KiB pieces, at every start alignment of a 16-byte
// block, from the start register and from registers part-way through data.
TEST_F(Crc32, BothWaysMatchZlibAtManyLengthsAlignmentsAndRegisters) {
  using Way = void (*)(const u8*, i32, u32*);
  struct Named {
    const char* name;
    Way way;
  };
  std::vector<Named> ways = {{"tables", core::UpdateCrcTables}};
  if (core::CrcCarrylessAvailable()) ways.push_back({"carry-less", core::UpdateCrcCarryless});
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (size_t n : {1023u, 1024u, 1025u, 4095u, 4096u, 4111u, 32767u, 32768u, 32769u, 100000u}) lengths.push_back(n);
  std::string data = decodetest::MakeData(decodetest::DataKind::Random, 100000 + 16, 4);
  std::mt19937 rng(6);
  for (const Named& w : ways) {
    SCOPED_TRACE(w.name);
    for (size_t length : lengths)
      for (size_t offset = 0; offset < 16; ++offset) {
        std::string piece = data.substr(offset, length);
        uLong start = rng() % 2 ? 0 : rng();  // zlib's value so far (0: nothing before)
        u32 r = static_cast<u32>(start) ^ core::kCrcStart;
        w.way(reinterpret_cast<const u8*>(piece.data()), static_cast<i32>(piece.size()), &r);
        ASSERT_EQ(r ^ core::kCrcStart,
                  crc32(start, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())))
            << "length " << length << " offset " << offset;
      }
  }
}

TEST_F(Crc32, LengthZeroOrBelowChangesNothing) {
  const u8 bytes[4] = {1, 2, 3, 4};
  for (i32 length : {0, -1, -100000}) {
    u32 r = 0x12345678;
    core::UpdateCrc(bytes, length, &r);
    EXPECT_EQ(r, 0x12345678u);
    core::UpdateCrcTables(bytes, length, &r);
    EXPECT_EQ(r, 0x12345678u);
    core::UpdateCrcCarryless(bytes, length, &r);
    EXPECT_EQ(r, 0x12345678u);
  }
}

}  // namespace
