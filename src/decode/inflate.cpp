// The Deflate decoder (RFC 1951): one entry's data from PackageFile, deciphered
// when the entry is encrypted, into OutFile through a window that holds 32 KiB of
// history followed by the 32 KiB piece being decoded; each full piece is written
// and folded into RunningCrc, then becomes the history. Input comes in chunks of
// up to 32 KiB, never past the entry.
#include "decode/inflate.h"

#include "core/crc32.h"
#include "core/setup_state.h"
#include "core/zip_format.h"
#include "crypt/zip_crypto.h"
#include "decode/deflate_format.h"
#include "decode/huffman_tables.h"
#include "platform/memory.h"
#include "platform/win32.h"

// Everything but the hot loop InflateCodes runs once per block, chunk or piece,
// or per byte only near a chunk's end: compiled for size (GCC's cold functions),
// also where this file is compiled for speed, and kept off the hot loop's path.
#define PELLMOR_COLD __attribute__((cold))

namespace decode {

using core::g_Setup;
using core::InflateState;

namespace {

// The bit buffer is a machine word: 32 bits in the i686 stub, 64 on x86_64.
// PELLMOR_INFLATE_WORD_BITS=32 forces the 32-bit word on a 64-bit host, so that
// the stub's own path runs under the host's tests (the sanitizer build does this).
#if defined(PELLMOR_INFLATE_WORD_BITS) && PELLMOR_INFLATE_WORD_BITS == 32
using BitWord = u32;
#else
using BitWord = std::uintptr_t;
#endif
static_assert(sizeof(BitWord) <= sizeof(core::InflateState::BitBuffer), "BitBuffer holds a word");
constexpr u32 kWordBits = sizeof(BitWord) * 8;
constexpr u32 kWordBytes = sizeof(BitWord);
// Shifting a word by an entry shifts by its Consume byte: the bits above it (the
// base's code bits at bit 8, the flags from bit 13) lie outside the shift count
// that the mask keeps, and Consume (at most 29) is below the word size.
constexpr u32 kShiftMask = kWordBits - 1;
static_assert(kShiftMask < 0x100 && (kShiftMask >> kEntryBitsShift) == 0, "the count mask keeps Consume alone");
static_assert(kMaxCodeBits + 13 + 1 <= kShiftMask, "Consume stays below the word size");

constexpr u32 kMaxLengthExtra = 5;    // length symbols 281..284
constexpr u32 kMaxDistanceExtra = 13; // distance symbols 28, 29
// Bits that a literal/length code with its extra bits, and a distance code with
// its extra bits, can take: 15 + 5 and 15 + 13.
constexpr u32 kLengthCodeBits = kMaxCodeBits + kMaxLengthExtra;
constexpr u32 kDistanceCodeBits = kMaxCodeBits + kMaxDistanceExtra;
// A refill leaves at least kWordBits - 8 bits (whole bytes are added while they
// fit). With a 64-bit word that covers a length and a distance with all their
// extra bits (48), or three literal codes (45); a 32-bit word (the i686 stub) is
// topped up before the distance code and again before its extra bits.
constexpr u32 kRefillBits = kWordBits - 8;
constexpr u32 kDistanceStepBits = kWordBits >= 64 ? kDistanceCodeBits : kMaxCodeBits;
static_assert(kRefillBits >= kLengthCodeBits && kRefillBits >= kDistanceStepBits, "one refill per step");
static_assert(kRefillBits >= kMaxDistanceExtra, "the 32-bit top-up covers the extra bits");
static_assert(kWordBits < 64 || (kRefillBits >= kLengthCodeBits + kDistanceCodeBits && kRefillBits >= 3 * kMaxCodeBits),
              "a 64-bit refill covers a whole match, or three literals");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word refill loads input bytes little-endian"
#endif

// The window block: history, the piece, then room for the stores of one fast
// round that runs past the piece's end before the piece is written: the
// literals it stores between two checks of the room (at most one per bit a
// refill leaves) and a 258-byte match whose chunk copies end up to a chunk past it.
constexpr u32 kWindowSlack = 384;
static_assert(kWindowSlack >= kWordBits + kMaxMatch + 2 * 8 - 1 + 8, "one round fits in the slack, its move too");
constexpr u32 kWindowBlock = 2 * kWindowSize + kWindowSlack;
// A fast round runs while this much input is left in the chunk: after its last
// check of it, a round makes at most four word refills (i686: one in the literal
// loop, one for the length, one for the distance and one for its extra bits),
// each reading a word and advancing by less than a word.
constexpr u32 kFastInputBytes = 4 * kWordBytes;
static_assert(kFastInputBytes >= 3 * (kWordBytes - 1) + kWordBytes, "the refills of one round read within the chunk");

// PELLMOR_COMPACT_INFLATE (the stub's flags, cmake/stub_flags.cmake): no fast
// rounds; every round takes one code as the rounds near the chunk's end do.
// The same output, the same statuses and the same bytes read, for about 440
// bytes less i686 code; on i686 fewer instructions per byte on text, about 18 %
// more on poorly compressible data (bench/RESULTS.md).
#ifdef PELLMOR_COMPACT_INFLATE
constexpr bool kFastRounds = false;
#else
constexpr bool kFastRounds = true;
#endif

// Decode-table arena of the dynamic blocks: room for the tables of every code an
// encoder makes; it grows (doubling, contents kept) for a code that needs more,
// which only made-up codes do. The worst codes of the builder need 57344 + 49152
// entries (sparse codes with one short code and fill codes of 15 bits).
constexpr u32 kInitialTableEntries = 4096;

// The fixed codes' tables, built on the run's first fixed-code block and kept:
// the literal/length root has 2^7 entries (the 24 seven-bit codes and 104 links),
// the 152 eight-bit codes pair up in 76 sub-tables of 2 entries and the 112
// nine-bit codes in 28 of 4; the distance root has 2^5 entries. Zero-initialised
// storage, no file bytes.
constexpr u32 kFixedLiteralEntries = (1u << 7) + 76 * 2 + 28 * 4;
constexpr u32 kFixedTableEntries = kFixedLiteralEntries + (1u << kFixedDistBits);
static_assert(76 * 2 == (kFixedLitBoundary1 + kLitLenSymbols - kFixedLitBoundary3) &&
                  28 * 4 == kFixedLitBoundary2 - kFixedLitBoundary1,
              "every fixed 8- and 9-bit code has its sub-table slot");
DecodeEntry g_FixedTables[kFixedTableEntries];
u32 g_FixedDistanceRoot;  // position of the distance root; 0 until the tables are built
u32 g_FixedLiteralWidth;
u32 g_FixedDistanceWidth;

inline BitWord LowBits(BitWord bits, u32 count) { return bits & ((BitWord(1) << count) - 1); }

// The distance table of a block without distance codes: an exceptional entry
// whose value 1 tells it from an invalid code.
constexpr DecodeEntry kNoDistanceCodes = kEntryExceptional | (1u << kEntryValueShift);

inline void CopyWord(u8* to, const u8* from) { __builtin_memcpy(to, from, kWordBytes); }
// A match is copied in chunks of two words (one 16-byte move on x86_64).
constexpr u32 kCopyChunk = 2 * kWordBytes;
inline void CopyChunk(u8* to, const u8* from) { __builtin_memcpy(to, from, kCopyChunk); }

// Copies `units` machine words (pointer-sized, whatever the bit buffer's size)
// upward from `from` to `to` (below it, or apart). On x86 one string move: fast
// on every processor, and one instruction per word.
constexpr u32 kMoveUnit = sizeof(std::uintptr_t);
inline void CopyWords(void* to, const void* from, std::size_t units) {
#if defined(__x86_64__)
  asm volatile("rep movsq" : "+D"(to), "+S"(from), "+c"(units) : : "memory");
#elif defined(__i386__)
  asm volatile("rep movsl" : "+D"(to), "+S"(from), "+c"(units) : : "memory");
#else
  u8* t = static_cast<u8*>(to);
  const u8* f = static_cast<const u8*>(from);
  for (; units; --units, t += kMoveUnit, f += kMoveUnit) {
    std::uintptr_t w;
    __builtin_memcpy(&w, f, kMoveUnit);
    __builtin_memcpy(t, &w, kMoveUnit);
  }
#endif
}

// Reads the entry's next chunk into InputBuffer: min(CompressedLeft, 32 KiB) bytes,
// deciphered in place for an encrypted entry. False when nothing is left to read
// or the read delivers nothing (a truncated package); CompressedLeft is then 0.
PELLMOR_COLD bool FillInput() {
  InflateState& st = g_Setup.Inflate;
  st.InputPos = 0;
  st.InputCount = 0;
  if (g_Setup.CompressedLeft <= 0) return false;
  DWORD want = static_cast<u32>(g_Setup.CompressedLeft) < kInputChunk ? g_Setup.CompressedLeft : kInputChunk;
  DWORD got = 0;
  if (!ReadFile(g_Setup.PackageFile, st.InputBuffer, want, &got, nullptr) || got == 0 || got > want) {
    g_Setup.CompressedLeft = 0;
    return false;
  }
  g_Setup.CompressedLeft -= static_cast<i32>(got);
  if (ReadLe16(g_Setup.LocalHeader + core::kLhFlags) & core::kFlagEncrypted)
    zipcrypt::DecryptBuffer(st.InputBuffer, got);
  st.InputCount = got;
  return true;
}

// Filler bits sit above all real bits; once fewer bits are left than filler
// entered, a dropped bit was filler: the stream reached past the entry's data.
bool Overrun() { return g_Setup.Inflate.FillerBits > g_Setup.Inflate.BitCount; }

// Adds whole bytes until `count` bits are held (count <= the word size - 7): a
// word of the chunk at once while one is left (the bits above the count are then
// copies of the bytes that follow, as after the fast rounds' refills), else one
// byte at a time from NextInputByte; past the data, bytes of one-bits are
// entered and counted.
PELLMOR_COLD void FillBits(u32 count) {
  InflateState& st = g_Setup.Inflate;
  if (st.BitCount < count && st.InputCount - st.InputPos >= kWordBytes) {
    BitWord word;
    __builtin_memcpy(&word, st.InputBuffer + st.InputPos, kWordBytes);
    st.BitBuffer |= word << st.BitCount;
    u32 bytes = (kWordBits - 1 - st.BitCount) / 8;
    st.InputPos += bytes;
    st.BitCount += 8 * bytes;
  }
  while (st.BitCount < count) {
    u32 byte = NextInputByte();
    if (byte == kEndMarker) {
      st.BitBuffer |= ~BitWord(0) << st.BitCount;
      st.FillerBits += 8;
    } else {
      st.BitBuffer |= BitWord(byte) << st.BitCount;
    }
    st.BitCount += 8;
  }
}

// The byte-at-a-time refill of InflateCodes, on the stored state: tops the bit
// buffer up to kWordBits - 7 bits or more. False once bits past the data were dropped.
PELLMOR_COLD bool SlowRefill() {
  FillBits(kWordBits - 7);
  return !Overrun();
}

u8* Piece() { return g_Setup.Inflate.SlidingWindow + kWindowSize; }

// The input position from which fewer than kFastInputBytes are left in the chunk.
const u8* FastInputEnd() {
  const InflateState& st = g_Setup.Inflate;
  return st.InputBuffer + (st.InputCount >= kFastInputBytes ? st.InputCount - kFastInputBytes + 1 : 0);
}

// Writes the piece's first min(WindowPos, 32 KiB) bytes to OutFile and folds the
// bytes the write reports into RunningCrc. A full piece then becomes the history,
// and the bytes decoded past it move to the piece's start. Nothing is written once
// the stream has reached past the entry's data: decoding ends there, and the
// window's bytes are dropped as for any damaged stream.
PELLMOR_COLD int FlushWindow() {
  InflateState& st = g_Setup.Inflate;
  if (Overrun()) return kInflateOverrun;
  u32 count = st.WindowPos < kWindowSize ? st.WindowPos : kWindowSize;
  DWORD written = 0;
  // A failed write may still have moved some bytes (a disk that fills up): the
  // count it reports is what reached the file.
  WriteFile(g_Setup.OutFile, Piece(), count, &written, nullptr);
  if (written > count) written = count;
  core::UpdateCrc(Piece(), static_cast<i32>(written), &g_Setup.RunningCrc);
  g_Setup.WrittenSize += written;
  u32 beyond = st.WindowPos - count;
  if (count == kWindowSize) {
    st.WindowFull = true;
    CopyWords(st.SlidingWindow, Piece(), kWindowSize / kMoveUnit);
    CopyWords(Piece(), Piece() + kWindowSize, (beyond + kMoveUnit - 1) / kMoveUnit);
  }
  st.WindowPos = beyond;
  if (written != count) {
    st.WriteFailed = true;
    core::NoteFailedWrite();
    return kInflateWriteFailed;
  }
  return kInflateOk;
}

// Reads the literal/length and distance code lengths of a dynamic block with the
// code-length code `table` (one level: its codes are at most 7 bits). The bit
// buffer is topped up (FillBits) only when a code and the extra bits of a
// repeat might not fit; each length is then read from the held bits in place.
PELLMOR_COLD int ReadCodeLengths(const DecodeEntry* table, u32 width, u16* lengths, u32 total) {
  if (!table) return kInflateBadData;
  InflateState& st = g_Setup.Inflate;
  constexpr u32 kMostBits = kCodeLengthRootBits + 7;  // a code, then the 7 extra bits of symbol 18
  u32 previous = 0;
  for (u32 i = 0; i < total;) {
    if (st.BitCount < kMostBits) FillBits(kWordBits - 7);
    const BitWord bits = st.BitBuffer;
    DecodeEntry entry = table[LowBits(bits, width)];
    if (!(entry & kEntryLiteral)) return kInflateInvalidCode;
    u32 used = EntryConsume(entry);
    u32 symbol = EntryValue(entry);
    if (symbol < kRepeatPrevious) {
      lengths[i++] = static_cast<u16>(previous = symbol);
    } else {
      // 16: previous 3..6 times (2 bits); 17: zero 3..10 times (3 bits); 18: zero 11..138 (7 bits).
      u32 extra = symbol == kRepeatPrevious ? 2 : symbol == kRepeatZeroShort ? 3 : 7;
      u32 repeat = (symbol == kRepeatZeroLong ? 11 : 3) + static_cast<u32>(LowBits(bits >> used, extra));
      used += extra;
      if (symbol != kRepeatPrevious) previous = 0;
      if (repeat > total - i) return kInflateBadData;
      while (repeat--) lengths[i++] = static_cast<u16>(previous);
    }
    st.BitBuffer = bits >> used;
    st.BitCount -= used;
  }
  return kInflateOk;
}

// Builds a dynamic block's tables into the entry's arena (allocated on first
// use), growing the arena while the code needs more room than it has.
PELLMOR_COLD int BuildInArena(const u16* lengths, u32 count, u32 simple_count, const u16* base, const u8* extra,
                              u32* root, TableArena* arena, u32* width) {
  InflateState& st = g_Setup.Inflate;
  for (;;) {
    u32 w = *width;
    int status = BuildDecodeTables(lengths, count, simple_count, base, extra, root, arena, &w);
    if (status != kTableNoMemory) {
      *width = w;
      return status;
    }
    u32 capacity = arena->Capacity ? 2 * arena->Capacity : kInitialTableEntries;
    auto* grown = static_cast<DecodeEntry*>(platform::Alloc(capacity * sizeof(DecodeEntry)));
    if (!grown) return kTableNoMemory;
    if (arena->Used) platform::CopyBytes(grown, arena->Entries, arena->Used * sizeof(DecodeEntry));
    platform::Free(arena->Entries);
    arena->Entries = st.Tables = grown;
    arena->Capacity = st.TablesCapacity = capacity;
  }
}

}  // namespace

u32 NextInputByte() {
  InflateState& st = g_Setup.Inflate;
  if (st.InputPos >= st.InputCount && !FillInput()) return kEndMarker;
  return st.InputBuffer[st.InputPos++];
}

void NeedBits(u32 count) { FillBits(count); }

void DropBits(u32 count) {
  g_Setup.Inflate.BitBuffer >>= count;
  g_Setup.Inflate.BitCount -= count;
}

PELLMOR_COLD u32 TakeBits(u32 count) {
  NeedBits(count);
  u32 value = static_cast<u32>(LowBits(g_Setup.Inflate.BitBuffer, count));
  DropBits(count);
  return value;
}

// Format notes: a stored block starts at the next byte boundary with LEN and its
// ones' complement NLEN (16 bits each), then LEN raw bytes. Whole bytes still in
// the bit buffer come first; the rest is copied straight from the input chunk.
// Data that runs out inside the block is an overrun.
PELLMOR_COLD int InflateStored() {
  InflateState& st = g_Setup.Inflate;
  DropBits(st.BitCount & 7);
  u32 length = TakeBits(16);
  u32 complement = TakeBits(16);
  if (complement != (~length & 0xFFFF)) return kInflateBadData;
  if (Overrun()) return kInflateOverrun;
  while (length) {
    u32 piece;
    if (st.BitCount >= 8) {  // a byte of the bit buffer
      Piece()[st.WindowPos] = static_cast<u8>(st.BitBuffer);
      DropBits(8);
      if (Overrun()) return kInflateOverrun;
      piece = 1;
    } else {
      st.BitBuffer = 0;  // no copies of the bytes below may stay above BitCount
      if (st.InputPos >= st.InputCount && !FillInput()) return kInflateOverrun;
      piece = st.InputCount - st.InputPos;
      if (piece > length) piece = length;
      if (piece > kWindowSize - st.WindowPos) piece = kWindowSize - st.WindowPos;
      u8* to = Piece() + st.WindowPos;
      const u8* from = st.InputBuffer + st.InputPos;
      CopyWords(to, from, piece / kMoveUnit);
      for (u32 i = piece & ~(kMoveUnit - 1); i < piece; ++i) to[i] = from[i];
      st.InputPos += piece;
    }
    st.WindowPos += piece;
    length -= piece;
    if (st.WindowPos == kWindowSize) {
      int status = FlushWindow();
      if (status != kInflateOk) return status;
    }
  }
  return kInflateOk;
}

// Decodes literal/length and distance codes until the end-of-block code.
//
// Entry assumptions: the tables come from BuildDecodeTables with the given root
// widths (every slot filled, links walked by their flag), no code longer than 15
// bits; the input chunk, window and positions are those of g_Setup.Inflate, with
// WindowPos below 32 KiB.
// On return: BitBuffer, BitCount, InputPos and WindowPos are stored back;
// WindowPos is below 32 KiB: every full piece was written (also when decoding
// ends early, as the piece is written the moment it fills).
//
// The bit buffer, its count and the input and output pointers live in locals.
// Each round first writes a full piece (the round before may have stored up to
// kWindowSlack bytes past it). While a few words of input are left in the chunk,
// a round is fast: it refills with whole words (the bits above the count are
// then copies of the bytes that follow, which later refills OR in again
// unchanged), takes literals (with a 64-bit word the first three without a
// check), refilling whenever a code might not fit and checking the input margin
// and the piece's room only then, and ends with a match whose codes the refills
// cover; chunk copies of a match may store up to a chunk past it. Codes longer
// than the root, the end of block and damage leave the fast round for the shared
// code below it. Near the chunk's end, and past the entry's data, a round takes
// one code, its bytes coming one at a time through NextInputByte with the locals
// stored back around the call; it refills where the byte-wise decoder would, so
// that it meets the end of the data at the same code (the fast rounds never see
// the end of the data). A distance must not reach before the entry's first byte
// until the first piece was written. Built with PELLMOR_COMPACT_INFLATE (the
// stub), every round is one of these: the same codes, refills and results.
int InflateCodes(const DecodeEntry* literal_root, const DecodeEntry* distance_root, u32 literal_width,
                 u32 distance_width) {
  if (!literal_root) return kInflateBadData;
  InflateState& st = g_Setup.Inflate;
  const u8* in = st.InputBuffer + st.InputPos;
  const u8* in_end = st.InputBuffer + st.InputCount;
  const u8* in_fast_end = FastInputEnd();  // fast rounds while `in` is below it
  BitWord bits = st.BitBuffer;
  u32 count = st.BitCount;  // its low byte: taking an entry subtracts the whole entry
  u8* const piece = Piece();
  u8* const piece_end = piece + kWindowSize;
  u8* out = piece + st.WindowPos;
  const u8* history = st.WindowFull ? st.SlidingWindow : piece;  // the earliest byte a distance may reach
  const BitWord literal_mask = (BitWord(1) << literal_width) - 1;
  // A block without distance codes looks its distances up in a table of one
  // entry that says so (the fast rounds take no other check).
  const DecodeEntry* const distances = distance_root ? distance_root : &kNoDistanceCodes;
  const BitWord distance_mask = distance_root ? (BitWord(1) << distance_width) - 1 : 0;
  DecodeEntry entry;
  u32 length, distance;
  const u8* from;
  u8* end;
  int status = kInflateOk;

// Locals to g_Setup.Inflate and back, around calls that work on the stored state.
#define INFLATE_SAVE()                                           \
  (st.BitBuffer = bits, st.BitCount = count & 0xFF,              \
   st.InputPos = static_cast<u32>(in - st.InputBuffer),          \
   st.WindowPos = static_cast<u32>(out - piece))
#define INFLATE_LOAD()                                                       \
  (bits = st.BitBuffer, count = st.BitCount, in = st.InputBuffer + st.InputPos, \
   in_end = st.InputBuffer + st.InputCount, in_fast_end = FastInputEnd())
// Tops the bit buffer up to at least kWordBits - 8 bits with one word; needs a
// word of input in the chunk.
#define INFLATE_REFILL_WORD()                                    \
  do {                                                           \
    BitWord word;                                                \
    __builtin_memcpy(&word, in, kWordBytes);                     \
    bits |= word << (count & kShiftMask);                        \
    in += kWordBytes - 1 - ((count >> 3) & (kWordBytes - 1));    \
    count |= kRefillBits; /* count + 8 x the bytes kept */       \
  } while (0)
// The same where the chunk may be near its end: bytes one at a time, to filler
// past the data; ends decoding once bits past the data were dropped.
#define INFLATE_REFILL()                                         \
  do {                                                           \
    if (in_end - in >= static_cast<std::ptrdiff_t>(kWordBytes)) { \
      INFLATE_REFILL_WORD();                                     \
    } else {                                                     \
      INFLATE_SAVE();                                            \
      if (!SlowRefill()) return kInflateOverrun;                 \
      INFLATE_LOAD();                                            \
    }                                                            \
  } while (0)
// Drops the bits of an entry (its code bits and any extra bits).
#define INFLATE_CONSUME(e) (bits >>= (e) & kShiftMask, count -= (e))
#define INFLATE_LITERAL(e) (*out++ = static_cast<u8>((e) >> kEntryValueShift))
// The extra bits of a length or distance whose entry has them: the bits below
// Consume, above the code bits.
#define INFLATE_EXTRA_VALUE(e)                                             \
  static_cast<u32>((bits & ((BitWord(1) << ((e) & kShiftMask)) - 1)) >> \
                   (((e) >> kEntryBitsShift) & kEntryBitsMask))
// The distance of entry e (not exceptional) with its extra bits, consumed: at
// once where a 64-bit word holds the code and its extra bits together; with a
// 32-bit word, the code bits first, then `top_up` (the round's own refill), then
// the extra bits.
#define INFLATE_DISTANCE(e, top_up)                                   \
  do {                                                                \
    distance = EntryValue(e);                                         \
    if (!((e) & kEntryExtra)) {                                       \
      INFLATE_CONSUME(e);                                             \
    } else if (kWordBits >= 64) {                                     \
      distance += INFLATE_EXTRA_VALUE(e);                             \
      INFLATE_CONSUME(e);                                             \
    } else {                                                          \
      u32 code_bits = ((e) >> kEntryBitsShift) & kEntryBitsMask;      \
      u32 extra = EntryConsume(e) - code_bits;                        \
      bits >>= code_bits;                                             \
      count -= code_bits;                                             \
      top_up;                                                         \
      distance += static_cast<u32>(LowBits(bits, extra));             \
      bits >>= extra;                                                 \
      count -= extra;                                                 \
    }                                                                 \
  } while (0)

  for (;;) {
    if (out >= piece_end) {
      INFLATE_SAVE();
      status = FlushWindow();
      if (status != kInflateOk) return status;
      out = piece + st.WindowPos;
      history = st.SlidingWindow;
    }
    if (kFastRounds && in < in_fast_end) {
      INFLATE_REFILL_WORD();
      entry = literal_root[bits & literal_mask];
      if (entry & kEntryLiteral) {
        INFLATE_CONSUME(entry);
        INFLATE_LITERAL(entry);
        if (kWordBits >= 64) {
          // 41 bits or more are left: two more literal codes fit.
          entry = literal_root[bits & literal_mask];
          if (entry & kEntryLiteral) {
            INFLATE_CONSUME(entry);
            INFLATE_LITERAL(entry);
            entry = literal_root[bits & literal_mask];
            if (entry & kEntryLiteral) {
              INFLATE_CONSUME(entry);
              INFLATE_LITERAL(entry);
              goto more_literals;
            }
          }
        } else {
        more_literals:
          // More literals, refilling whenever a code might not fit, while the
          // input margin and the piece's room last.
          for (;;) {
            if (static_cast<u8>(count) < kMaxCodeBits) {
              if (in >= in_fast_end || out >= piece_end) goto next_round;
              INFLATE_REFILL_WORD();
            }
            entry = literal_root[bits & literal_mask];
            if (!(entry & kEntryLiteral)) break;
            INFLATE_CONSUME(entry);
            INFLATE_LITERAL(entry);
          }
        }
        INFLATE_REFILL_WORD();  // for a length and a distance with their extra bits
      }
      if (entry & kEntryExceptional) goto literal_exceptional;
      // A length from the root, then its distance: the refills cover both.
      length = EntryValue(entry);
      if (entry & kEntryExtra) length += INFLATE_EXTRA_VALUE(entry);
      INFLATE_CONSUME(entry);
      if (kWordBits < 64) INFLATE_REFILL_WORD();
      entry = distances[bits & distance_mask];
      if (entry & kEntryExceptional) goto distance_exceptional;
      INFLATE_DISTANCE(entry, INFLATE_REFILL_WORD());
      goto copy;
    }

    // One code at a time, refilling where the byte-wise decoder would.
    if (static_cast<u8>(count) < kLengthCodeBits) INFLATE_REFILL();
    entry = literal_root[bits & literal_mask];
    if (entry & kEntryLiteral) {
      INFLATE_CONSUME(entry);
      INFLATE_LITERAL(entry);
      continue;
    }
    if (entry & kEntryExceptional) {
    literal_exceptional:  // a sub-table, the end of block or an invalid code
      while (EntryIsLink(entry)) {
        const DecodeEntry* sub = SubTable(literal_root, entry);
        u32 sub_width = (entry >> kEntryBitsShift) & kEntryBitsMask;
        INFLATE_CONSUME(entry);
        entry = sub[LowBits(bits, sub_width)];
      }
      if (entry & kEntryLiteral) {
        INFLATE_CONSUME(entry);
        INFLATE_LITERAL(entry);
        continue;
      }
      if (entry & kEntryExceptional) {
        if (!EntryValue(entry)) {
          status = kInflateInvalidCode;
          break;
        }
        INFLATE_CONSUME(entry);  // end of block
        break;
      }
    }
    length = EntryValue(entry);
    if (entry & kEntryExtra) length += INFLATE_EXTRA_VALUE(entry);
    INFLATE_CONSUME(entry);

    // Distance code and its extra bits.
    if (!distance_root) {
      status = kInflateBadData;
      break;
    }
    if (static_cast<u8>(count) < kDistanceStepBits) INFLATE_REFILL();
    entry = distances[bits & distance_mask];
    if (entry & kEntryExceptional) {
    distance_exceptional:  // a sub-table, an invalid code, or no distance codes at all
      while (EntryIsLink(entry)) {
        const DecodeEntry* sub = SubTable(distances, entry);
        u32 sub_width = (entry >> kEntryBitsShift) & kEntryBitsMask;
        INFLATE_CONSUME(entry);
        entry = sub[LowBits(bits, sub_width)];
      }
      if (entry & kEntryExceptional) {
        status = EntryValue(entry) ? kInflateBadData : kInflateInvalidCode;
        break;
      }
    }
    INFLATE_DISTANCE(entry, if (static_cast<u8>(count) < kMaxDistanceExtra) INFLATE_REFILL());

  copy:
    from = out - distance;
    if (from < history) {  // before the entry's first byte
      status = kInflateBadData;
      break;
    }
    // Chunk or word copies, each reading only bytes already final: a distance of
    // a chunk or a word or more reads behind what this copy writes; a shorter
    // one repeats its pattern, each copy adding `distance` final bytes.
    end = out + length;
    if (distance >= kCopyChunk) {
      do {
        CopyChunk(out, from);
        out += kCopyChunk;
        from += kCopyChunk;
      } while (out < end);
    } else if (distance >= kWordBytes) {
      do {
        CopyWord(out, from);
        out += kWordBytes;
        from += kWordBytes;
      } while (out < end);
    } else if (distance == 1) {
      BitWord pattern = static_cast<BitWord>(*from) * (~BitWord(0) / 0xFF);
      do {
        __builtin_memcpy(out, &pattern, kWordBytes);
        out += kWordBytes;
      } while (out < end);
    } else {
      do {
        CopyWord(out, out - distance);
        out += distance;
      } while (out < end);
    }
    out = end;
  next_round:;
  }

  // Decoding ends: a piece that filled is written first, as it would have been
  // the moment it filled.
  if (out >= piece_end) {
    INFLATE_SAVE();
    int flushed = FlushWindow();
    if (flushed != kInflateOk) return flushed;
    out = piece + st.WindowPos;
  }
  INFLATE_SAVE();
  return status;

#undef INFLATE_SAVE
#undef INFLATE_LOAD
#undef INFLATE_REFILL_WORD
#undef INFLATE_REFILL
#undef INFLATE_CONSUME
#undef INFLATE_LITERAL
#undef INFLATE_EXTRA_VALUE
#undef INFLATE_DISTANCE
}

// The fixed codes' tables are built once per run into static storage and kept.
PELLMOR_COLD int InflateFixed() {
  if (!g_FixedDistanceRoot) {
    u16 lengths[kLitLenSymbols];
    for (u32 s = 0; s < kLitLenSymbols; ++s)
      lengths[s] = s < kFixedLitBoundary1 ? 8 : s < kFixedLitBoundary2 ? 9 : s < kFixedLitBoundary3 ? 7 : 8;
    TableArena arena;  // field by field: -Oz would copy an initialiser from a .data section of its own
    arena.Entries = g_FixedTables;
    arena.Used = 0;
    arena.Capacity = kFixedTableEntries;
    u32 literal_root, distance_root;
    u32 literal_width = kFixedLitRootBits, distance_width = kFixedDistRootBits;
    int status = BuildDecodeTables(lengths, kLitLenSymbols, kFirstLengthSymbol, kLengthBase, kLengthExtra,
                                   &literal_root, &arena, &literal_width);
    if (status == kTableComplete) {
      for (u32 s = 0; s < kFixedDistSymbols; ++s) lengths[s] = kFixedDistBits;
      status = BuildDecodeTables(lengths, kFixedDistSymbols, 0, kDistBase, kDistExtra, &distance_root, &arena,
                                 &distance_width);
      if (status == kTableIncomplete) status = kTableComplete;  // 30 of 32 patterns: expected
    }
    if (status != kTableComplete) return status;
    g_FixedLiteralWidth = literal_width;
    g_FixedDistanceWidth = distance_width;
    g_FixedDistanceRoot = distance_root;
  }
  return InflateCodes(g_FixedTables, g_FixedTables + g_FixedDistanceRoot, g_FixedLiteralWidth,
                      g_FixedDistanceWidth);
}

// Format notes: HLIT, HDIST and HCLEN give 257..288, 1..32 and 4..19 codes;
// the counts 287, 288, 31 and 32 are accepted and their extra symbols decode
// as invalid codes. The literal/length code must be complete; the distance code
// may be incomplete (even empty, for a block of literals only).
PELLMOR_COLD int InflateDynamic() {
  InflateState& st = g_Setup.Inflate;
  u32 literal_count = kFirstLengthSymbol + TakeBits(kHlitBits);
  u32 distance_count = 1 + TakeBits(kHdistBits);
  u32 code_length_count = 4 + TakeBits(kHclenBits);

  u16 lengths[kMaxLengths];
  for (u32 i = 0; i < kCodeLengthSymbols; ++i) {
    lengths[kCodeLengthOrder[i]] = static_cast<u16>(i < code_length_count ? TakeBits(kCodeLengthBits) : 0);
  }
  // Each build starts at the arena's start: the code-length table is done with
  // before the other two are built.
  TableArena arena = {st.Tables, 0, st.TablesCapacity};
  u32 table;
  u32 width = kCodeLengthRootBits;
  int status = BuildInArena(lengths, kCodeLengthSymbols, kCodeLengthSymbols, nullptr, nullptr, &table, &arena, &width);
  if (status == kTableComplete)
    status = ReadCodeLengths(table == kNoTable ? nullptr : arena.Entries + table, width, lengths,
                             literal_count + distance_count);
  if (status != kInflateOk) return status;

  arena.Used = 0;
  u32 literal_root;
  u32 distance_root = kNoTable;
  u32 literal_width = kDynamicLitRootBits;
  u32 distance_width = kDynamicDistRootBits;
  status = BuildInArena(lengths, literal_count, kFirstLengthSymbol, kLengthBase, kLengthExtra, &literal_root, &arena,
                        &literal_width);
  if (status == kTableComplete) {
    status = BuildInArena(lengths + literal_count, distance_count, 0, kDistBase, kDistExtra, &distance_root, &arena,
                          &distance_width);
    if (status == kTableIncomplete) status = kTableComplete;
  }
  if (status != kTableComplete) return status;
  return InflateCodes(literal_root == kNoTable ? nullptr : arena.Entries + literal_root,
                      distance_root == kNoTable ? nullptr : arena.Entries + distance_root, literal_width,
                      distance_width);
}

PELLMOR_COLD int InflateBlock(bool* final_block) {
  *final_block = TakeBits(1);
  u32 type = TakeBits(2);
  int status = kInflateBadData;  // the reserved type 3
  if (type == kBlockStored) status = InflateStored();
  if (type == kBlockFixed) status = InflateFixed();
  if (type == kBlockDynamic) status = InflateDynamic();
  if (status == kInflateOk && Overrun()) status = kInflateOverrun;
  return status;
}

PELLMOR_COLD int InflateEntry() {
  InflateState& st = g_Setup.Inflate;
  st = InflateState{};
  st.InputBuffer = static_cast<u8*>(platform::Alloc(kInputChunk));
  st.SlidingWindow = static_cast<u8*>(platform::Alloc(kWindowBlock));
  int status = kInflateNoMemory;
  if (st.InputBuffer && st.SlidingWindow) {
    bool final_block = false;
    do {
      status = InflateBlock(&final_block);
    } while (status == kInflateOk && !final_block);
    if (status == kInflateOk && st.WindowPos > 0) status = FlushWindow();
    // Damage met once the data had run out is the data's end inside the stream,
    // whatever the filler bits happened to decode as.
    if (status != kInflateOk && status != kInflateWriteFailed && st.FillerBits > 0) status = kInflateOverrun;
  } else {
    st.WriteFailed = true;  // no output can be produced
  }
  platform::Free(st.InputBuffer);
  platform::Free(st.SlidingWindow);
  platform::Free(st.Tables);
  st.InputBuffer = nullptr;
  st.SlidingWindow = nullptr;
  st.Tables = nullptr;
  st.TablesCapacity = 0;
  return status;
}

}  // namespace decode
