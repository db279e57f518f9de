// CRC-32 of ZIP archives: reflected polynomial 0xEDB88320, register started at all
// ones and inverted at the end by the caller. The byte table is built at start-up
// into the heap block CrcTable; buffers go by carry-less multiplication where the
// processor has it (checked once, at start-up), by eight tables elsewhere.
#pragma once

#include "platform/types.h"

namespace core {

constexpr u32 kCrcPolynomial = 0xEDB88320;
constexpr u32 kCrcTableEntries = 256;
constexpr u32 kCrcStart = 0xFFFFFFFF;

// Fills g_Setup.CrcTable (allocated by the caller, kCrcTableEntries words), after
// PrepareUpdateCrc.
void BuildCrcTable();
// Builds the eight tables UpdateCrc uses (static storage) and asks the processor
// whether it multiplies without carries; once, later calls return at once. For
// users of UpdateCrc without CrcTable (the packer).
void PrepareUpdateCrc();
// One byte step, no inversion: CrcTable[(r ^ b) & 0xFF] ^ (r >> 8).
u32 CrcStep(u8 byte, u32 crc);
// Same result as CrcStep over `length` bytes in order; a length of 0 or less
// changes nothing. Needs PrepareUpdateCrc (or BuildCrcTable) first.
void UpdateCrc(const u8* buffer, i32 length, u32* crc);

// The two ways of UpdateCrc, each callable on its own (tests compare them): eight
// bytes a step over the tables; and 16-byte blocks folded by carry-less
// multiplication (from 64 bytes on, 128 in x86_64 builds for speed; only where
// CrcCarrylessAvailable()), the rest by the tables.
void UpdateCrcTables(const u8* buffer, i32 length, u32* crc);
void UpdateCrcCarryless(const u8* buffer, i32 length, u32* crc);
bool CrcCarrylessAvailable();

}  // namespace core
