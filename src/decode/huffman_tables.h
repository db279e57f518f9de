// Multi-level Huffman decode tables for the inflate decoder. A code is looked up
// with the next `width` stream bits (first bit = least significant index bit);
// codes longer than a table's width continue in sub-tables reached by links.
// Tables are laid out in a caller-owned arena; each entry is one packed word.
#pragma once

#include "platform/types.h"

namespace decode {

// One table entry, packed so that the decoder's hot loop needs one load:
//   bits 0..7    Consume: the bits this entry takes: its code bits at this table
//                level, plus, for a length or distance, the extra bits that follow
//                them (at most 15 + 13 = 28)
//   bits 8..12   a base's code bits at this level (its extra bits start above
//                them); a link's sub-table width
//   bit  13      a base: extra bits follow, to be added to the value. A link,
//                with bit 14
//   bit  14      exceptional: a link, the end of block, or an invalid code
//   bit  15      literal (a byte, or a code-length symbol 0..18)
//   bits 16..31  the literal or symbol; a length or distance, or its base when
//                extra bits follow; the end of block's symbol 256; a link's
//                sub-table, as entries after the root of its build; 0 for an
//                invalid code
// Where a length or distance code and its extra bits fit in the table's width
// together, each value of the extra bits has its own entries, holding the whole
// length or distance: no extra bits follow. The shift by Consume uses the low
// byte alone, so the flags and the value never disturb it.
using DecodeEntry = u32;

constexpr u32 kEntryConsumeMask = 0xFF;
constexpr u32 kEntryBitsShift = 8;
constexpr u32 kEntryBitsMask = 0x1F;
constexpr u32 kEntryLink = 1u << 13;
constexpr u32 kEntryExtra = 1u << 13;
constexpr u32 kEntryExceptional = 1u << 14;
constexpr u32 kEntryLiteral = 1u << 15;
constexpr u32 kEntryValueShift = 16;

// The operation an entry stands for, as numbers: 0..13 a length or distance (base)
// followed by that many extra bits; 15 end of block; 16 a literal; 17..32 a link
// to a sub-table of (Operation - 16) index bits; 99 an invalid code (a fill
// pattern of an incomplete code, or symbol 286/287/30/31).
constexpr u8 kOpEndOfBlock = 15;
constexpr u8 kOpLiteral = 16;
constexpr u8 kOpLinkBase = 16;
constexpr u8 kOpInvalid = 99;

inline u32 EntryConsume(DecodeEntry e) { return e & kEntryConsumeMask; }
inline bool EntryIsLink(DecodeEntry e) {
  return (e & (kEntryExceptional | kEntryLink)) == (kEntryExceptional | kEntryLink);
}
inline u32 EntryValue(DecodeEntry e) { return e >> kEntryValueShift; }
// Code bits of the entry at its table level (a link: the bits of the level it sits in).
inline u32 EntryBits(DecodeEntry e) {
  return (e & (kEntryLiteral | kEntryExceptional)) || !(e & kEntryExtra) ? EntryConsume(e)
                                                                         : (e >> kEntryBitsShift) & kEntryBitsMask;
}
inline u32 EntryOperation(DecodeEntry e) {
  if (e & kEntryLiteral) return kOpLiteral;
  if (e & kEntryExceptional) {
    if (e & kEntryLink) return kOpLinkBase + ((e >> kEntryBitsShift) & kEntryBitsMask);
    return EntryValue(e) ? kOpEndOfBlock : kOpInvalid;
  }
  return EntryConsume(e) - EntryBits(e);
}
// The sub-table a link entry of the build rooted at `root` leads to.
inline const DecodeEntry* SubTable(const DecodeEntry* root, DecodeEntry link) { return root + EntryValue(link); }

// Where tables are built: `Capacity` entries from `Entries`, the first `Used` of
// them taken. A build appends its tables; giving back a build is setting Used to
// what it was before.
struct TableArena {
  DecodeEntry* Entries;
  u32 Used;
  u32 Capacity;
};

// BuildDecodeTables statuses.
constexpr int kTableComplete = 0;
constexpr int kTableIncomplete = 1;      // built and usable; uncovered patterns are invalid
constexpr int kTableOverSubscribed = 2;  // nothing taken from the arena
constexpr int kTableNoMemory = 3;        // the arena has too little room; nothing taken from it

constexpr u32 kMaxTableBits = 16;        // longest code length the builder accepts
constexpr u32 kMaxTableSymbols = 288;    // room of the builder's sorted symbol list
constexpr u32 kNoTable = 0xFFFFFFFF;     // `root` when no table was built

// Builds the tables of the code given by `lengths` (one per symbol, 0 = no code)
// into `arena`, root first. Symbols below `simple_count` are literals (< 256) or
// end-of-block (256); symbol s at or above it takes base[s - simple_count] and
// extra[s - simple_count], where an extra of 99 marks an invalid symbol. `width`
// carries the requested root width in and the actual root width out. `*root` is
// the root's position in the arena (links count from there), or kNoTable when
// every length is 0 or on failure.
int BuildDecodeTables(const u16* lengths, u32 count, u32 simple_count, const u16* base, const u8* extra,
                      u32* root, TableArena* arena, u32* width);

}  // namespace decode
