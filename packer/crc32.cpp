// Slicing by 8: entry i of slice k is the remainder of byte i followed by k
// zero bytes, so eight bytes fold into the register with eight lookups and no
// dependency between them. Combining two CRCs is zlib's (the same polynomial;
// it shifts the first CRC by the length of the second in O(log n) steps).
#include "packer/crc32.h"

#include <zlib.h>

#include <cstring>

namespace packer {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;

struct Slices {
  std::uint32_t t[8][256];
  Slices() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t x = i;
      for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ kPolynomial : x >> 1;
      t[0][i] = x;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 8; ++k) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
  }
};

// Built on first use; a function-local static is initialised once, whatever
// the number of threads that reach it.
const Slices& Tables() {
  static const Slices slices;
  return slices;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "Crc32Update loads words little-endian"
#endif

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  const auto& t = Tables().t;
  std::uint32_t r = ~crc;
  for (; size >= 8; size -= 8, data += 8) {
    std::uint32_t low, high;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + 4, 4);
    low ^= r;
    r = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; size > 0; --size) r = t[0][(r ^ *data++) & 0xFF] ^ (r >> 8);
  return ~r;
}

const std::uint32_t* Crc32Table() { return Tables().t[0]; }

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
