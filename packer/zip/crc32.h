// CRC-32 of ZIP archives for the packer's writer: reflected polynomial
// 0xEDB88320, by the installer's own UpdateCrc (carry-less multiplication where
// the processor has it, slicing by 8 elsewhere). Its tables are built once on
// first use and read-only after, so any number of threads may call it at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packer {

// The CRC-32 of `size` bytes following data whose CRC-32 is `crc` (0 for
// none): Crc32Update(Crc32Update(0, a), b) is the CRC-32 of a then b.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The byte table (256 entries): one step of the bare register, not inverted at
// either end, is table[(reg ^ byte) & 0xFF] ^ (reg >> 8), as the traditional
// ZIP encryption updates its keys.
const std::uint32_t* Crc32Table();

// The CRC-32 of a then b, from the CRC-32 of each and the length of b.
std::uint32_t Crc32Combine(std::uint32_t crc_a, std::uint32_t crc_b, std::uint64_t length_b);

}  // namespace packer
