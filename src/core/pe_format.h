// The PE headers as the integrity check reads them (Microsoft PE/COFF layout,
// little-endian): the DOS header points at the "PE\0\0" signature, the 20-byte
// COFF header follows it, then the optional header with its data directories.
// Directory 4, the security directory, names the Authenticode certificate table
// by FILE offset (not by an address in memory) and size; signing tools append
// that table at the end of the file, behind zero bytes that align it to 8.
#pragma once

#include "platform/types.h"

namespace core {

constexpr u32 kDosNewHeaderOffset = 0x3C;    // e_lfanew: file offset of the PE signature
constexpr u32 kPeSignature = 0x00004550;     // the bytes "PE\0\0"
constexpr u32 kOptionalHeaderOffset = 24;    // from the signature: 4 bytes of it + the 20-byte COFF header
constexpr u16 kOptionalMagicPe32 = 0x10b;    // optional header of a 32-bit image (the i686 product)
constexpr u16 kOptionalMagicPe32Plus = 0x20b;  // optional header of a 64-bit image (the x86_64 twin)
constexpr u32 kDirectoryCountPe32 = 92;      // NumberOfRvaAndSizes, from the optional header's start (PE32)
constexpr u32 kDirectoryCountPe32Plus = 108;  // the same in PE32+ (five fields grow to 8 bytes, one goes)
constexpr u32 kDirectoriesPe32 = 96;         // the first data directory (PE32); each is address + size
constexpr u32 kDirectoriesPe32Plus = 112;    // the first data directory (PE32+)
constexpr u32 kDataDirectorySize = 8;        // a u32 address and a u32 size
constexpr u32 kSecurityDirectory = 4;        // index of the certificate table's directory
constexpr u32 kCertificateAlignment = 8;     // the table begins on a multiple of 8; zero bytes pad up to it
// Bytes read from the signature on: through the security directory of either
// kind, 24 + 112 + 5 * 8 = 176.
constexpr u32 kPeHeadersRead =
    kOptionalHeaderOffset + kDirectoriesPe32Plus + (kSecurityDirectory + 1) * kDataDirectorySize;
static_assert(kPeHeadersRead == 176, "the PE32+ security directory ends 176 bytes after the signature");

}  // namespace core
