// Building multi-level Huffman decode tables into an arena. Codes are canonical
// (RFC 1951, 3.2.2): given out shortest first and, within one length, in symbol
// order. A build's tables follow each other in the arena, root first; links
// address sub-tables by their distance from the root.
#include "decode/huffman_tables.h"

#include "decode/deflate_format.h"

namespace decode {

namespace {

constexpr u32 kMaxLinkOffset = 0xFFFF;  // a link's 16-bit value field

// The fast builder fills the root by doubling (one store per code, then block
// copies: about half the builder's instructions, which matters where blocks are
// small; libdeflate's encoder ends a block every few thousand symbols), and
// stores the fill codes of an incomplete code, one slot each, in a loop of
// their own (a sparse code has tens of thousands of them). Builds for size (the
// stub: PELLMOR_COMPACT_TABLE_BUILDER) store every slot of each code's patterns
// and take every code the same way: the same entries from about 570 bytes less
// i686 code, bytes of the stub's 34304 that its other code may use.
#ifdef PELLMOR_COMPACT_TABLE_BUILDER
constexpr bool kFastBuilder = false;
#define PELLMOR_STORE_CODE
#else
constexpr bool kFastBuilder = true;
#define PELLMOR_STORE_CODE inline __attribute__((always_inline))  // a root code: one store
#endif

// Stores the entries of the code for symbol `s` (kNoTable: a fill code) of
// `bits` code bits at this level, from slot `first` of `table` (of `size` slots)
// in steps of 2^bits: every slot whose low index bits are the code's. A length or
// distance whose extra bits fit in the table with the code gets, for each value
// of the extra bits, the slots whose next index bits are that value.
PELLMOR_STORE_CODE void StoreCode(DecodeEntry* table, u32 size, u32 first, u32 s, u32 bits, u32 simple_count,
                                  const u16* base, const u8* extra) {
  DecodeEntry entry = kEntryExceptional | bits;  // a fill code or a symbol without meaning: invalid
  if (s < simple_count) {
    entry = s < kEndOfBlock ? kEntryLiteral | (s << kEntryValueShift) | bits
                            : kEntryExceptional | (s << kEntryValueShift) | bits;  // end of block
  } else if (s != kNoTable && extra[s - simple_count] != kNoSymbol) {
    u32 extra_bits = extra[s - simple_count];
    u32 value = base[s - simple_count];
    if ((1u << (bits + extra_bits)) <= size) {
      for (u32 x = 0; x < (1u << extra_bits); ++x)
        for (u32 i = first | (x << bits); i < size; i += 1u << (bits + extra_bits))
          table[i] = ((value + x) << kEntryValueShift) | (bits + extra_bits);
      return;
    }
    entry = (value << kEntryValueShift) | kEntryExtra | (bits << kEntryBitsShift) | (bits + extra_bits);
  }
  for (u32 i = first; i < size; i += 1u << bits) table[i] = entry;
}

// Reversed increment of the k-bit code in the register (stream bit order).
inline u32 NextCode(u32 code, u32 k) {
  u32 bit = 1u << (k - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

// Stores the fill codes of k bits from `code` on, one slot each of `table`
// (which decodes code bits w to k - 1; the root too, as the longest codes need
// no more doubling), up to the table's last code (all ones in those bits),
// which is left to the caller; returns how many it stored. Fill codes are the
// last codes of all, so that last one of the table is a fill code too, still
// to come. Out of line: most builds have none, and the loop that takes every
// other code keeps its registers.
__attribute__((noinline)) i32 StoreFillCodes(DecodeEntry* table, u32 code, u32 k, u32 w) {
  const u32 level_bits = ((1u << k) - 1) & ~((1u << w) - 1);
  i32 stored = 0;
  for (; (code & level_bits) != level_bits; ++stored, code = NextCode(code, k))
    table[code >> w] = kEntryExceptional | (k - w);
  return stored;
}

// The extra bits of symbol `s` when it is a length or distance that has some,
// else 0.
u32 ExtraBitsOf(u32 s, u32 simple_count, const u8* extra) {
  if (s < simple_count || s == kNoTable || extra[s - simple_count] == kNoSymbol) return 0;
  return extra[s - simple_count];
}

}  // namespace

// Design: the code register `code` holds the current code in stream bit order
// (reversed), and is advanced by a reversed increment. Open table levels form a
// stack; `w` is the number of code bits that the levels below the current one
// decode. A code longer than w plus the current width opens a new level, whose
// width is chosen as small as the remaining codes allow (so that sparse long
// codes do not blow up a table), capped at the requested width, and cut so that
// the end-of-block code ends exactly at a table boundary. A level closes when
// the register leaves the prefix it was opened for.
//
// The root, the one large table, is filled by doubling where kFastBuilder
// holds: codes of length k are stored in the first 2^k slots only, one slot
// each, and before the next length those slots are copied above themselves,
// which repeats every code in the slots of its longer patterns. A length or
// distance whose e extra bits fit in the root with its code is, for each value
// of them, a code of k + e bits: it is stored when that length's turn comes,
// waiting till then in one list per length (by its place in `sorted`). Longer
// codes go to sub-tables, each slot of their patterns stored, after the last
// doubling (they are longer than the root).
//
// Format notes: an incomplete code is completed with fill codes of the longest
// length that decode as invalid; a code that is a single 1-bit code is the one
// incomplete code not reported as such (a lone distance code).
int BuildDecodeTables(const u16* lengths, u32 count, u32 simple_count, const u16* base, const u8* extra, u32* root,
                      TableArena* arena, u32* width) {
  *root = kNoTable;
  if (count > kMaxTableSymbols) return kTableOverSubscribed;

  // Codes per length; lengths above the limit are not a code at all.
  i32 counts[kMaxTableBits + 1] = {};
  for (u32 s = 0; s < count; ++s) {
    if (lengths[s] > kMaxTableBits) return kTableOverSubscribed;
    ++counts[lengths[s]];
  }
  if (counts[0] == static_cast<i32>(count)) {
    *width = 0;
    return kTableComplete;
  }
  u32 shortest = 1;
  while (!counts[shortest]) ++shortest;
  u32 longest = kMaxTableBits;
  while (!counts[longest]) --longest;
  u32 root_width = *width;
  if (root_width < shortest) root_width = shortest;
  if (root_width > longest) root_width = longest;

  // Completeness: y is the number of code patterns still free at each length.
  i32 free_patterns = 1 << shortest;
  for (u32 len = shortest; len < longest; ++len, free_patterns <<= 1)
    if ((free_patterns -= counts[len]) < 0) return kTableOverSubscribed;
  if ((free_patterns -= counts[longest]) < 0) return kTableOverSubscribed;
  counts[longest] += free_patterns;  // fill codes

  // Symbols with a code, by length and then by symbol.
  u16 sorted[kMaxTableSymbols];
  u32 offsets[kMaxTableBits + 2];
  offsets[1] = 0;
  for (u32 len = 1; len <= kMaxTableBits; ++len) offsets[len + 1] = offsets[len] + counts[len];
  for (u32 s = 0; s < count; ++s)
    if (lengths[s]) sorted[offsets[lengths[s]]++] = static_cast<u16>(s);
  u32 symbol_count = offsets[longest];  // real codes; the fill codes come after them
  u32 end_of_block_length = count > kEndOfBlock ? lengths[kEndOfBlock] : kMaxTableBits;

  const u32 first = arena->Used;
  DecodeEntry* level_table[kMaxTableBits + 1];
  u32 widths[kMaxTableBits + 2];
  u32* const level_width = widths + 1;  // level -1: no table and no bits, below the root
  level_width[-1] = 0;
  u32 level_prefix[kMaxTableBits + 1];  // low w bits of the register when the level opened
  level_prefix[0] = 0;
  i32 level = -1;
  u32 w = 0;
  DecodeEntry* table = nullptr;
  u32 table_size = 0;
  u32 code = 0;
  u32 next_symbol = 0;
  constexpr u32 kNoPending = 0xFFFF;
  static_assert(kMaxTableBits <= 16 && kMaxTableSymbols < kNoPending, "a root code and a place fit 16 bits each");
  u32 pending_head[kMaxTableBits + 1];
  u32 pending[kMaxTableSymbols];  // the code in the low 16 bits, the next one's place above
  if (kFastBuilder)
    for (u32 len = 0; len <= kMaxTableBits; ++len) pending_head[len] = kNoPending;

  for (u32 k = shortest; k <= longest; ++k) {
    // The root is open from the first code on (one of the shortest length).
    if (kFastBuilder && k > shortest && k <= level_width[0]) {
      DecodeEntry* root_table = level_table[0];
      __builtin_memcpy(root_table + (1u << (k - 1)), root_table, (1u << (k - 1)) * sizeof(DecodeEntry));
      for (u32 p = pending_head[k]; p != kNoPending; p = pending[p] >> 16) {
        u32 s = sorted[p];
        StoreCode(root_table, 1u << k, pending[p] & 0xFFFF, s, k - ExtraBitsOf(s, simple_count, extra), simple_count,
                  base, extra);
      }
    }
    for (i32 left = counts[k]; left > 0; --left) {  // `left` counts this code too
      // Open levels until this code ends within the current one.
      while (k > w + level_width[level]) {
        w += level_width[level];
        ++level;
        u32 limit = longest - w < root_width ? longest - w : root_width;
        u32 j = k - w;
        u32 patterns = 1u << j;
        if (patterns > static_cast<u32>(left)) {
          patterns -= left;  // free patterns under a (k - w)-bit table
          for (u32 len = k + 1; ++j < limit; ++len) {
            if ((patterns <<= 1) <= static_cast<u32>(counts[len])) break;
            patterns -= counts[len];
          }
        }
        if (w + j > end_of_block_length && w < end_of_block_length) j = end_of_block_length - w;
        table_size = 1u << j;
        u32 offset = arena->Used - first;
        if (table_size > arena->Capacity - arena->Used || (level > 0 && offset > kMaxLinkOffset)) {
          arena->Used = first;
          *root = kNoTable;
          return kTableNoMemory;
        }
        table = arena->Entries + arena->Used;
        arena->Used += table_size;
        level_table[level] = table;
        level_width[level] = j;
        if (level == 0) {
          *root = first;
        } else {
          level_prefix[level] = code;
          u32 below = level_width[level - 1];
          level_table[level - 1][(code & ((1u << w) - 1)) >> (w - below)] =
              kEntryExceptional | kEntryLink | (offset << kEntryValueShift) | (j << kEntryBitsShift) | below;
        }
      }

      u32 s = next_symbol < symbol_count ? sorted[next_symbol++] : kNoTable;
      if (kFastBuilder && s == kNoTable && w + level_width[level] == k) {
        left -= StoreFillCodes(table, code, k, w);
        code |= ((1u << k) - 1) & ~((1u << w) - 1);  // the table's last code
      }
      if (kFastBuilder && level == 0) {
        if (u32 e = ExtraBitsOf(s, simple_count, extra); e && k + e <= level_width[0]) {
          pending[next_symbol - 1] = code | pending_head[k + e] << 16;
          pending_head[k + e] = next_symbol - 1;
        } else {
          StoreCode(table, 1u << k, code, s, k, simple_count, base, extra);  // the slots filled so far
        }
      } else {
        StoreCode(table, table_size, code >> w, s, k - w, simple_count, base, extra);
      }
      code = NextCode(code, k);

      // Close the levels whose prefix the register has left.
      while ((code & ((1u << w) - 1)) != level_prefix[level]) {
        --level;
        w -= level_width[level];
        table = level_table[level];
        table_size = 1u << level_width[level];
      }
    }
  }
  *width = level_width[0];
  return free_patterns != 0 && longest != 1 ? kTableIncomplete : kTableComplete;
}

}  // namespace decode
