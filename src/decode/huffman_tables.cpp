// Building multi-level Huffman decode tables into an arena. Codes are canonical
// (RFC 1951, 3.2.2): given out shortest first and, within one length, in symbol
// order. A build's tables follow each other in the arena, root first; links
// address sub-tables by their distance from the root.
#include "decode/huffman_tables.h"

#include "decode/deflate_format.h"

namespace decode {

namespace {

constexpr u32 kMaxLinkOffset = 0xFFFF;  // a link's 16-bit value field

// The entry of symbol `s` (kNoTable: a fill code) with `bits` code bits at its
// table level, where its extra bits (if any) follow in the stream: a literal or
// the end of block; a length or distance with the extra bits to add; an invalid
// code for a fill code or a symbol without meaning.
DecodeEntry EntryFor(u32 s, u32 bits, u32 simple_count, const u16* base, const u8* extra) {
  if (s < simple_count)
    return s < kEndOfBlock ? kEntryLiteral | (s << kEntryValueShift) | bits
                           : kEntryExceptional | (s << kEntryValueShift) | bits;  // end of block
  if (s == kNoTable || extra[s - simple_count] == kNoSymbol) return kEntryExceptional | bits;
  u32 extra_bits = extra[s - simple_count];
  if (!extra_bits) return (base[s - simple_count] << kEntryValueShift) | bits;
  return (base[s - simple_count] << kEntryValueShift) | kEntryExtra | (bits << kEntryBitsShift) | (bits + extra_bits);
}

// The extra bits of symbol `s` when it is a length or distance that has some,
// else 0.
u32 ExtraBitsOf(u32 s, u32 simple_count, const u8* extra) {
  if (s < simple_count || s == kNoTable || extra[s - simple_count] == kNoSymbol) return 0;
  return extra[s - simple_count];
}

// The entry of a length or distance whose extra bits (value `x`) are looked up
// with its code: the whole value, `consumed` bits taken.
DecodeEntry ExpandedEntry(u32 s, u32 x, u32 consumed, u32 simple_count, const u16* base) {
  return ((base[s - simple_count] + x) << kEntryValueShift) | consumed;
}

// Stores the entries of the code for symbol `s` of `bits` code bits at this
// level, from slot `first` of `table` (of `size` slots) in steps of 2^bits:
// every slot whose low index bits are the code's. A length or distance whose
// extra bits fit in the table with the code gets, for each value of the extra
// bits, the slots whose next index bits are that value.
void StoreCode(DecodeEntry* table, u32 size, u32 first, u32 s, u32 bits, u32 simple_count, const u16* base,
               const u8* extra) {
  u32 extra_bits = ExtraBitsOf(s, simple_count, extra);
  if (extra_bits && (1u << (bits + extra_bits)) <= size) {
    for (u32 x = 0; x < (1u << extra_bits); ++x)
      for (u32 i = first | (x << bits); i < size; i += 1u << (bits + extra_bits))
        table[i] = ExpandedEntry(s, x, bits + extra_bits, simple_count, base);
    return;
  }
  DecodeEntry entry = EntryFor(s, bits, simple_count, base, extra);
  for (u32 i = first; i < size; i += 1u << bits) table[i] = entry;
}

// The width of a table level opened, `w` code bits above the root, for a code of
// length k with `left` codes of that length still to come (this one included):
// as narrow as the codes that follow allow, capped at `limit`, and cut so that a
// code of `end_of_block_length` bits ends exactly at the level's end.
u32 LevelWidth(u32 k, u32 w, i32 left, const i32* counts, u32 limit, u32 end_of_block_length) {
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
  return j;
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

}  // namespace

// Design: the code register `code` holds the current code in stream bit order
// (reversed), and is advanced by a reversed increment. Open table levels form a
// stack; `w` is the number of code bits that the levels below the current one
// decode. A code longer than w plus the current width opens a new level, whose
// width is chosen as small as the remaining codes allow (so that sparse long
// codes do not blow up a table), capped at the requested width, and cut so that
// the end-of-block code ends exactly at a table boundary. A level closes when
// the register leaves the prefix it was opened for. The root, the one large
// table, is filled by doubling (one store per code, then copies) rather than by
// a store in every slot a code's pattern repeats in: the same entries, a block
// copy instead of a scattered store for most of its slots.
//
// Format notes: an incomplete code is completed with fill codes of the longest
// length that decode as invalid; a code that is a single 1-bit code is the one
// incomplete code not reported as such (a lone distance code).
int BuildDecodeTables(const u16* lengths, u32 count, u32 simple_count, const u16* base, const u8* extra,
                      u32* root, TableArena* arena, u32* width) {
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
  u32 level_width[kMaxTableBits + 1];
  u32 level_prefix[kMaxTableBits + 1];  // low w bits of the register when the level opened

  // The root, opened for the first code.
  const u32 root_bits =
      LevelWidth(shortest, 0, counts[shortest], counts, longest < root_width ? longest : root_width,
                 end_of_block_length);
  if ((1u << root_bits) > arena->Capacity - arena->Used) return kTableNoMemory;
  DecodeEntry* const root_table = arena->Entries + first;
  arena->Used += 1u << root_bits;
  *root = first;
  level_table[0] = root_table;
  level_width[0] = root_bits;
  level_prefix[0] = 0;

  // Codes that end in the root are stored by doubling: codes of length k in the
  // first 2^k slots only, one slot each; before the next length, those slots are
  // copied above themselves, which repeats every code whose bits they hold in
  // the slots of its longer patterns. A length or distance whose extra bits fit
  // in the root with its code is, for each value x of them, the code of k + e
  // bits (code | x << k): it is stored when that length's turn comes; pending
  // ones wait in one list per length, by their place in `sorted`. Longer codes
  // go to sub-tables linked from the root (and from each other), each slot of
  // their patterns stored.
  constexpr u32 kNoPending = 0xFFFF;
  static_assert(kMaxTableBits <= 16 && kMaxTableSymbols < kNoPending, "a root code and a place fit 16 bits each");
  u32 pending_head[kMaxTableBits + 1];
  u32 pending[kMaxTableSymbols];  // the code in the low 16 bits, the next one's place above
  for (u32 len = 0; len <= kMaxTableBits; ++len) pending_head[len] = kNoPending;
  i32 level = 0;
  u32 w = 0;
  DecodeEntry* table = root_table;
  u32 table_size = 1u << root_bits;
  u32 code = 0;
  u32 next_symbol = 0;
  for (u32 k = shortest; k <= longest; ++k) {
    if (k <= root_bits && k > shortest) {
      __builtin_memcpy(root_table + (1u << (k - 1)), root_table, (1u << (k - 1)) * sizeof(DecodeEntry));
      for (u32 p = pending_head[k]; p != kNoPending; p = pending[p] >> 16) {
        u32 s = sorted[p];
        u32 bits = k - ExtraBitsOf(s, simple_count, extra);
        for (u32 x = 0; x < (1u << (k - bits)); ++x)
          root_table[(pending[p] & 0xFFFF) | (x << bits)] = ExpandedEntry(s, x, k, simple_count, base);
      }
    }
    for (i32 left = counts[k]; left > 0; --left) {  // `left` counts this code too
      // Open levels until this code ends within the current one.
      while (k > w + level_width[level]) {
        w += level_width[level];
        ++level;
        u32 j = LevelWidth(k, w, left, counts, longest - w < root_width ? longest - w : root_width,
                           end_of_block_length);
        table_size = 1u << j;
        u32 offset = arena->Used - first;
        if (table_size > arena->Capacity - arena->Used || offset > kMaxLinkOffset) {
          arena->Used = first;
          *root = kNoTable;
          return kTableNoMemory;
        }
        table = arena->Entries + arena->Used;
        arena->Used += table_size;
        level_table[level] = table;
        level_width[level] = j;
        level_prefix[level] = code;
        u32 below = level_width[level - 1];
        level_table[level - 1][(code & ((1u << w) - 1)) >> (w - below)] =
            kEntryExceptional | kEntryLink | (offset << kEntryValueShift) | (j << kEntryBitsShift) | below;
      }

      u32 s = next_symbol < symbol_count ? sorted[next_symbol++] : kNoTable;
      if (level > 0) {
        StoreCode(table, table_size, code >> w, s, k - w, simple_count, base, extra);
      } else if (u32 e = ExtraBitsOf(s, simple_count, extra); e && k + e <= root_bits) {
        pending[next_symbol - 1] = code | pending_head[k + e] << 16;
        pending_head[k + e] = next_symbol - 1;
      } else {
        root_table[code] = EntryFor(s, k, simple_count, base, extra);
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
