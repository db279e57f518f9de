// CRC-32 of ZIP archives. CrcTable (heap, 256 entries) holds the remainder of each
// byte value; CrcStep runs one byte through it. UpdateCrc has two ways, chosen
// once at start-up: where the processor multiplies without carries (PCLMULQDQ),
// the buffer is folded into 128-bit remainders, four or eight blocks of 16 bytes
// a step; elsewhere it takes eight bytes a step ("slicing by 8") with eight
// tables: entry i of slice k is the remainder of byte i followed by k zero bytes.
// Both give the results of the bytewise step. Built with PELLMOR_COMPACT_CRC (the
// stub's flags, cmake/stub_flags.cmake), the second way takes one byte a step
// over one table: about 170 bytes less i686 code, on processors without
// PCLMULQDQ only.
#include "core/crc32.h"

#include "core/setup_state.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define PELLMOR_CRC_CARRYLESS 1
#endif

namespace core {

using core::g_Setup;

namespace {
#ifdef PELLMOR_COMPACT_CRC
constexpr u32 kCrcSlices = 1;
#else
constexpr u32 kCrcSlices = 8;
#endif
// Built by PrepareUpdateCrc into zero-initialised storage (no file bytes), read-only after.
u32 g_CrcSlices[kCrcSlices][kCrcTableEntries];
bool g_CrcSlicesBuilt;
bool g_CrcCarryless;  // the processor has PCLMULQDQ and SSE4.1

inline u32 Load32(const u8* p) {
  u32 word;
  __builtin_memcpy(&word, p, 4);
  return word;
}
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "UpdateCrc loads words little-endian"
#endif

#ifdef PELLMOR_CRC_CARRYLESS
// Folding. A 16-byte block B loaded little-endian holds, in register bit j, stream
// bit j, the coefficient of x^(127-j) of the block's polynomial: its low half is
// the high-degree half Bh, its high half Bl (B = Bh x^64 + Bl), each bit-reversed.
// The carry-less product of two such bit-reversed 64-bit halves is the reversed
// 128-bit product shifted by one degree: clmul(rev(A), rev(C)) = rev(A C x). So
// moving B d bits further on, B x^d = Bh x^(64+d) + Bl x^d (mod P), takes
// clmul(Bh, rev(x^(64+d-1) mod P)) ^ clmul(Bl, rev(x^(d-1) mod P)): a 96-bit
// value that stands for B at the block d bits later, where it is XORed in.
constexpr u64 kCrcPolynomialFull = 0x104C11DB7;  // x^32 + ..., highest degree first

// x^n mod P, degree below 32, highest degree in bit 31.
constexpr u32 XPowerModP(u32 n) {
  u64 r = 1;
  for (u32 i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (u64{1} << 32)) r ^= kCrcPolynomialFull;
  }
  return static_cast<u32>(r);
}

constexpr u32 Reverse32(u32 v) {
  u32 r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1) << (31 - i);
  return r;
}

// The multiplier of a half for a fold by d bits, as a bit-reversed 64-bit half.
constexpr u64 FoldConstant(u32 exponent) { return u64{Reverse32(XPowerModP(exponent))} << 32; }

// Remainders folded side by side ("lanes"), each over every lanes-th block: as
// many as the vector registers hold with the two constants and a loaded block.
// Where the code is compiled for size (the stub), four lanes do: eight cost
// 300 bytes for an eighth fewer instructions.
#if defined(__x86_64__) && !defined(__OPTIMIZE_SIZE__)
constexpr u32 kFoldLanes = 8;  // 16 registers
#else
constexpr u32 kFoldLanes = 4;  // 8 registers on i686
#endif
constexpr u32 kFoldStrideBits = 128 * kFoldLanes;
constexpr u64 kFoldStrideHigh = FoldConstant(64 + kFoldStrideBits - 1);  // a lane's next block
constexpr u64 kFoldStrideLow = FoldConstant(kFoldStrideBits - 1);
constexpr u64 kFold128High = FoldConstant(64 + 128 - 1);  // one block on
constexpr u64 kFold128Low = FoldConstant(128 - 1);
// The reflected polynomial is the remainder of x^32 written lowest degree first:
// a slip in the helpers above fails here.
static_assert(Reverse32(XPowerModP(32)) == kCrcPolynomial, "x^32 mod P is the polynomial");

#define PELLMOR_CARRYLESS __attribute__((target("pclmul,sse4.1")))

PELLMOR_CARRYLESS inline __m128i LoadBlock(const u8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// The block x moved on by the distance of the constants k (high-degree half's in the low half).
PELLMOR_CARRYLESS inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Processes `blocks` (>= kFoldLanes) 16-byte blocks; the register that results
// is the CRC register after them. On i686 the stack is only 4-byte aligned on
// entry: the function realigns it for any 16-byte spill.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
PELLMOR_CARRYLESS u32 FoldBlocks(const u8* buffer, u32 blocks, u32 crc) {
  const __m128i stride =
      _mm_set_epi64x(static_cast<long long>(kFoldStrideLow), static_cast<long long>(kFoldStrideHigh));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Low), static_cast<long long>(kFold128High));
  __m128i lane[kFoldLanes];
#pragma GCC unroll 8
  for (u32 i = 0; i < kFoldLanes; ++i) lane[i] = LoadBlock(buffer + 16 * i);
  lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
  buffer += 16 * kFoldLanes;
  for (blocks -= kFoldLanes; blocks >= kFoldLanes; blocks -= kFoldLanes, buffer += 16 * kFoldLanes) {
#pragma GCC unroll 8
    for (u32 i = 0; i < kFoldLanes; ++i) lane[i] = _mm_xor_si128(Fold(lane[i], stride), LoadBlock(buffer + 16 * i));
  }
  __m128i x = lane[0];
#pragma GCC unroll 8
  for (u32 i = 1; i < kFoldLanes; ++i) x = _mm_xor_si128(Fold(x, k128), lane[i]);
  for (; blocks; --blocks, buffer += 16) x = _mm_xor_si128(Fold(x, k128), LoadBlock(buffer));
  // The remainder: the CRC of the last block's value from a zero register.
  alignas(16) u8 last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(last), x);
  u32 r = 0;
  UpdateCrcTables(last, 16, &r);
  return r;
}

// __get_cpuid first asks whether the processor has CPUID at all (a 486 that
// runs Windows 95 may not) and whether it has leaf 1.
bool HasCarrylessMultiply() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_PCLMUL) && (c & bit_SSE4_1) && (d & bit_SSE2);
}
#endif

}  // namespace

void PrepareUpdateCrc() {
  if (g_CrcSlicesBuilt) return;
  for (u32 i = 0; i < kCrcTableEntries; ++i) {
    u32 x = i;
    for (int k = 0; k < 8; ++k) x = (x & 1) ? (x >> 1) ^ kCrcPolynomial : x >> 1;
    g_CrcSlices[0][i] = x;
  }
  for (u32 i = 0; i < kCrcTableEntries; ++i) {
    u32 x = g_CrcSlices[0][i];
    for (u32 k = 1; k < kCrcSlices; ++k) g_CrcSlices[k][i] = x = g_CrcSlices[0][x & 0xFF] ^ (x >> 8);
  }
#ifdef PELLMOR_CRC_CARRYLESS
  g_CrcCarryless = HasCarrylessMultiply();
#endif
  g_CrcSlicesBuilt = true;
}

void BuildCrcTable() {
  PrepareUpdateCrc();
  for (u32 i = 0; i < kCrcTableEntries; ++i) g_Setup.CrcTable[i] = g_CrcSlices[0][i];
}

u32 CrcStep(u8 byte, u32 crc) { return g_Setup.CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

void UpdateCrcTables(const u8* buffer, i32 length, u32* crc) {
  const u32(*t)[kCrcTableEntries] = g_CrcSlices;
  u32 r = *crc;
#ifndef PELLMOR_COMPACT_CRC
  for (; length >= 8; length -= 8, buffer += 8) {
    u32 low = Load32(buffer) ^ r;
    u32 high = Load32(buffer + 4);
    r = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
#endif
  for (; length > 0; --length) r = t[0][(r ^ *buffer++) & 0xFF] ^ (r >> 8);
  *crc = r;
}

bool CrcCarrylessAvailable() { return g_CrcCarryless; }

void UpdateCrcCarryless(const u8* buffer, i32 length, u32* crc) {
#ifdef PELLMOR_CRC_CARRYLESS
  if (length >= static_cast<i32>(16 * kFoldLanes)) {
    u32 blocks = static_cast<u32>(length) / 16;
    *crc = FoldBlocks(buffer, blocks, *crc);
    buffer += blocks * 16;
    length -= static_cast<i32>(blocks * 16);
  }
#endif
  UpdateCrcTables(buffer, length, crc);
}

void UpdateCrc(const u8* buffer, i32 length, u32* crc) {
#ifdef PELLMOR_CRC_CARRYLESS
  if (g_CrcCarryless) {
    UpdateCrcCarryless(buffer, length, crc);
    return;
  }
#endif
  UpdateCrcTables(buffer, length, crc);
}

}  // namespace core
