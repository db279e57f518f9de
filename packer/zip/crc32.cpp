// Buffers go through the installer's own UpdateCrc (carry-less multiplication
// where the processor has it, slicing by 8 elsewhere), in pieces its signed
// length holds. The byte table for the key update of the traditional encryption
// is the packer's own. Combining two CRCs is zlib's (the same polynomial; it
// shifts the first CRC by the length of the second in O(log n) steps).
#include "packer/zip/crc32.h"

#include <zlib.h>

#include "core/crc32.h"

namespace packer {
namespace {

struct ByteTable {
  std::uint32_t t[256];
  ByteTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t x = i;
      for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ core::kCrcPolynomial : x >> 1;
      t[i] = x;
    }
  }
};

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  // UpdateCrc's tables and its choice of way are made once; a function-local
  // static is initialised once, whatever the number of threads that reach it.
  static const bool prepared = (core::PrepareUpdateCrc(), true);
  (void)prepared;
  std::uint32_t r = ~crc;
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  for (std::size_t at = 0; at < size; at += kPiece) {
    std::size_t n = size - at < kPiece ? size - at : kPiece;
    core::UpdateCrc(data + at, static_cast<i32>(n), &r);
  }
  return ~r;
}

const std::uint32_t* Crc32Table() {
  static const ByteTable table;
  return table.t;
}

std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b) {
  // zlib's z_off_t may be a 32-bit long (i686): longer lengths go in steps of
  // 1 GiB. Combining is a shift of crc_a by the length, then XOR with crc_b;
  // combining with 0 is the shift alone, and shifts add up.
  constexpr std::uint64_t kStep = std::uint64_t{1} << 30;
  for (; length_b > kStep; length_b -= kStep)
    crc_a = static_cast<std::uint32_t>(crc32_combine(crc_a, 0, static_cast<z_off_t>(kStep)));
  return static_cast<std::uint32_t>(crc32_combine(crc_a, crc_b, static_cast<z_off_t>(length_b)));
}

}  // namespace packer
