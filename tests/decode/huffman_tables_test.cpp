// The table builder: statuses, returned widths, invalid fill entries, links to
// sub-tables, and the arena (builds follow each other; an arena that runs out
// mid-build is left as it was; the builder itself never allocates).
#include "decode/huffman_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "decode/deflate_format.h"
#include "platform/posix/standin.h"
#include "support/bit_writer.h"
#include "support/test_env.h"

namespace {

using decode::BuildDecodeTables;
using decode::DecodeEntry;
using decode::EntryBits;
using decode::EntryOperation;
using decode::EntryValue;

struct Built {
  int status;
  const DecodeEntry* root;  // null when no table was built
  u32 width;
};

class HuffmanTables : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    allocations_at_start_ = standin::AllocationCount();
    arena_ = {storage_.data(), 0, static_cast<u32>(storage_.size())};
  }
  void TearDown() override {
    EXPECT_EQ(standin::AllocationCount(), allocations_at_start_) << "the builder allocates nothing";
    Env::TearDown();
  }
  // Symbols below `simple` are literals; the rest take the length tables
  // (simple 257) or the distance tables (simple 0) as the decoder passes them.
  Built Build(const std::vector<u16>& lengths, u32 simple, u32 width) {
    Built b{};
    b.width = width;
    const u16* base = simple == 0 ? decode::kDistBase : decode::kLengthBase;
    const u8* extra = simple == 0 ? decode::kDistExtra : decode::kLengthExtra;
    u32 root = 0;
    b.status = BuildDecodeTables(lengths.data(), static_cast<u32>(lengths.size()), simple, base, extra, &root,
                                 &arena_, &b.width);
    b.root = root == decode::kNoTable ? nullptr : arena_.Entries + root;
    return b;
  }
  std::vector<DecodeEntry> storage_ = std::vector<DecodeEntry>(1 << 17);
  decode::TableArena arena_{};
  long allocations_at_start_ = 0;
};

std::vector<u16> FixedLiteralLengths() {
  std::vector<u16> l(288);
  for (u32 s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// Stream bits of a code given most significant bit first (as canonical codes
// are written): the first bit sent becomes bit 0.
u32 Reversed(u32 code, unsigned length) {
  u32 r = 0;
  for (unsigned i = 0; i < length; ++i) r |= ((code >> (length - 1 - i)) & 1) << i;
  return r;
}

// Walks the tables for the stream bits `bits` as the decoder does; returns the
// final entry and the number of code bits (extra bits excluded) it took.
DecodeEntry Walk(const DecodeEntry* root, u32 width, u32 bits, unsigned* used) {
  DecodeEntry e = root[bits & ((1u << width) - 1)];
  *used = 0;
  while (EntryOperation(e) > decode::kOpLinkBase && EntryOperation(e) != decode::kOpInvalid) {
    *used += EntryBits(e);
    bits >>= EntryBits(e);
    e = decode::SubTable(root, e)[bits & ((1u << (EntryOperation(e) - decode::kOpLinkBase)) - 1)];
  }
  *used += EntryBits(e);
  return e;
}

// What the decoder makes of the stream bits `bits` with the tables: the
// operation (16 literal, 15 end of block, 99 invalid, 0 a length or distance),
// the literal, symbol or length/distance with its extra bits added, and the bits
// taken, extra bits included.
struct Decoded {
  u32 operation;
  u32 value;
  unsigned used;
};
Decoded Decode(const DecodeEntry* root, u32 width, u32 bits) {
  unsigned used;
  DecodeEntry e = Walk(root, width, bits, &used);
  u32 op = EntryOperation(e);
  if (op == decode::kOpLiteral || op == decode::kOpEndOfBlock || op == decode::kOpInvalid)
    return {op, EntryValue(e), used};
  u32 extra = (bits >> used) & ((1u << op) - 1);
  return {0, EntryValue(e) + extra, used + op};
}

// Every symbol with a code decodes from its canonical code, taking exactly its
// length, and, for a length or distance, its extra bits (all zeros, and all ones)
// after it; the entry gives the literal, end of block, or base plus extra bits.
void ExpectEverySymbolDecodes(const std::vector<u16>& lengths, u32 simple, const Built& b) {
  std::vector<unsigned> ls(lengths.begin(), lengths.end());
  std::vector<u32> codes = testenv::CanonicalCodes(ls);
  const u8* extra = simple == 0 ? decode::kDistExtra : decode::kLengthExtra;
  const u16* base = simple == 0 ? decode::kDistBase : decode::kLengthBase;
  for (u32 s = 0; s < lengths.size(); ++s) {
    if (!lengths[s]) continue;
    SCOPED_TRACE(testing::Message() << "symbol " << s);
    u32 code = Reversed(codes[s], lengths[s]);
    if (s < simple) {
      // Bits after the code are set, to show that they are not taken.
      Decoded d = Decode(b.root, b.width, code | (0xFFFFu << lengths[s]));
      EXPECT_EQ(d.operation, s < 256 ? decode::kOpLiteral : decode::kOpEndOfBlock);
      EXPECT_EQ(d.value, s);
      EXPECT_EQ(d.used, lengths[s]);
    } else if (extra[s - simple] == decode::kNoSymbol) {
      EXPECT_EQ(Decode(b.root, b.width, code | (0xFFFFu << lengths[s])).operation, decode::kOpInvalid);
    } else {
      u32 n = extra[s - simple];
      for (u32 x : {0u, (1u << n) - 1}) {
        // The bits after the extra bits are set, to show that they are not taken.
        Decoded d = Decode(b.root, b.width, code | (x << lengths[s]) | (0xFFFFFu << (lengths[s] + n)));
        EXPECT_EQ(d.operation, 0u);
        EXPECT_EQ(d.value, base[s - simple] + x);
        EXPECT_EQ(d.used, lengths[s] + n);
      }
    }
  }
}

// Every root slot, with random bits above it, decodes as the code its bits
// begin with: the symbol, or an invalid code where no code begins so (the fill
// codes of an incomplete code), with the extra bits that follow taken as well:
// a slot left unwritten, or written with another code's entry, shows here. The
// 64-bit builds fill the root by doubling, the host32 build (as the stub) slot
// by slot: each runs these cases on its own builder.
void ExpectEverySlotDecodes(const std::vector<u16>& lengths, u32 simple, const Built& b, std::mt19937* rng) {
  std::vector<unsigned> ls(lengths.begin(), lengths.end());
  std::vector<u32> codes = testenv::CanonicalCodes(ls);
  std::map<std::pair<u32, u32>, u32> symbol_of;  // (length, stream bits of the code) -> symbol
  for (u32 s = 0; s < lengths.size(); ++s)
    if (lengths[s]) symbol_of[{lengths[s], Reversed(codes[s], lengths[s])}] = s;
  const u8* extra = simple == 0 ? decode::kDistExtra : decode::kLengthExtra;
  const u16* base = simple == 0 ? decode::kDistBase : decode::kLengthBase;
  for (u32 slot = 0; slot < (1u << b.width); ++slot) {
    const u32 bits = slot | (static_cast<u32>((*rng)()) << b.width);
    SCOPED_TRACE(testing::Message() << "bits " << bits);
    u32 s = ~0u, len = 1;
    for (; len <= 15 && s == ~0u; ++len) {
      auto found = symbol_of.find({len, bits & ((1u << len) - 1)});
      if (found != symbol_of.end()) s = found->second;
    }
    --len;
    Decoded d = Decode(b.root, b.width, bits);
    if (s == ~0u || (s >= simple && extra[s - simple] == decode::kNoSymbol)) {
      EXPECT_EQ(d.operation, decode::kOpInvalid);
    } else if (s < simple) {
      EXPECT_EQ(d.operation, s < 256 ? decode::kOpLiteral : decode::kOpEndOfBlock);
      EXPECT_EQ(d.value, s);
      EXPECT_EQ(d.used, len);
    } else {
      u32 n = extra[s - simple];
      EXPECT_EQ(d.operation, 0u);
      EXPECT_EQ(d.value, base[s - simple] + ((bits >> len) & ((1u << n) - 1)));
      EXPECT_EQ(d.used, len + n);
    }
  }
}

TEST_F(HuffmanTables, AllLengthsZeroBuildNothing) {
  Built b = Build(std::vector<u16>(30, 0), 0, 6);
  EXPECT_EQ(b.status, decode::kTableComplete);
  EXPECT_EQ(b.root, nullptr);
  EXPECT_EQ(b.width, 0u);
  EXPECT_EQ(arena_.Used, 0u);
}

TEST_F(HuffmanTables, SingleOneBitCodeIsCompleteWithAnInvalidOtherPattern) {
  std::vector<u16> lengths(30, 0);
  lengths[3] = 1;
  Built b = Build(lengths, 0, 6);
  EXPECT_EQ(b.status, decode::kTableComplete);
  EXPECT_EQ(b.width, 1u);
  ASSERT_NE(b.root, nullptr);
  EXPECT_EQ(EntryOperation(b.root[0]), decode::kDistExtra[3]);  // 0 extra bits
  EXPECT_EQ(EntryValue(b.root[0]), decode::kDistBase[3]);
  EXPECT_EQ(EntryBits(b.root[0]), 1u);
  EXPECT_EQ(EntryOperation(b.root[1]), decode::kOpInvalid);
}

TEST_F(HuffmanTables, OverSubscribedCodeTakesNothing) {
  // An earlier build's table in the arena must stay there, untouched.
  std::vector<u16> one(2, 1);
  ASSERT_EQ(Build(one, 257, 7).status, decode::kTableComplete);
  const std::vector<DecodeEntry> earlier(storage_.begin(), storage_.begin() + arena_.Used);
  const u32 used_before = arena_.Used;
  struct Case {
    const char* name;
    std::vector<u16> lengths;
  } cases[] = {
      {"three 1-bit codes", {1, 1, 1}},
      {"five 2-bit codes", {2, 2, 2, 2, 2}},
      {"one 1-bit, three 2-bit", {1, 2, 2, 2}},
      {"a length above 16", {17, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = Build(c.lengths, 19, 7);
    EXPECT_EQ(b.status, decode::kTableOverSubscribed);
    EXPECT_EQ(b.root, nullptr);
    EXPECT_EQ(arena_.Used, used_before);
    EXPECT_TRUE(std::equal(earlier.begin(), earlier.end(), storage_.begin()));
  }
}

TEST_F(HuffmanTables, FixedLiteralCodeHasWidth7AndEndOfBlockAtTheRoot) {
  std::vector<u16> lengths = FixedLiteralLengths();
  Built b = Build(lengths, 257, decode::kFixedLitRootBits);
  EXPECT_EQ(b.status, decode::kTableComplete);
  EXPECT_EQ(b.width, 7u);
  // End of block is the 7-bit code 0000000: a root entry of its own.
  EXPECT_EQ(EntryOperation(b.root[0]), decode::kOpEndOfBlock);
  EXPECT_EQ(EntryBits(b.root[0]), 7u);
  ExpectEverySymbolDecodes(lengths, 257, b);
  // Symbols 286 and 287 have codes but are invalid.
  std::vector<unsigned> ls(lengths.begin(), lengths.end());
  std::vector<u32> codes = testenv::CanonicalCodes(ls);
  for (u32 s : {286u, 287u}) EXPECT_EQ(Decode(b.root, b.width, Reversed(codes[s], 8)).operation, decode::kOpInvalid);
}

TEST_F(HuffmanTables, FixedDistanceCodeIsIncompleteWithWidth5) {
  std::vector<u16> lengths(30, 5);
  Built b = Build(lengths, 0, decode::kFixedDistRootBits);
  EXPECT_EQ(b.status, decode::kTableIncomplete);
  EXPECT_EQ(b.width, 5u);
  ExpectEverySymbolDecodes(lengths, 0, b);
  // The patterns 11110 and 11111 have no code: stream bits reversed.
  EXPECT_EQ(EntryOperation(b.root[Reversed(30, 5)]), decode::kOpInvalid);
  EXPECT_EQ(EntryOperation(b.root[Reversed(31, 5)]), decode::kOpInvalid);
}

TEST_F(HuffmanTables, RequestedWidthIsLoweredToTheLongestCode) {
  std::vector<u16> lengths(19, 0);
  for (u32 s : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) lengths[s] = 3;
  Built b = Build(lengths, 19, decode::kCodeLengthRootBits);
  EXPECT_EQ(b.status, decode::kTableComplete);
  EXPECT_EQ(b.width, 3u);
  ExpectEverySymbolDecodes(lengths, 19, b);
}

TEST_F(HuffmanTables, RequestedWidthIsRaisedToTheShortestCode) {
  std::vector<u16> lengths(4, 2);
  Built b = Build(lengths, 19, 1);
  EXPECT_EQ(b.status, decode::kTableComplete);
  EXPECT_EQ(b.width, 2u);
}

TEST_F(HuffmanTables, LongCodesSitInSubTablesReachedByLinks) {
  // A complete code with lengths 1..15 (and two of 15): root width 9 leaves
  // codes of 10 to 15 bits to sub-tables.
  std::vector<u16> lengths(30, 0);
  for (u32 s = 0; s < 15; ++s) lengths[s] = static_cast<u16>(s + 1);
  lengths[15] = 15;
  Built b = Build(lengths, 0, 9);
  EXPECT_EQ(b.status, decode::kTableComplete);
  EXPECT_EQ(b.width, 9u);
  ExpectEverySymbolDecodes(lengths, 0, b);
  // The nine one-bits lead to the link: Operation 16 + its width, Bits = 9; its
  // sub-table lies in the arena after the root.
  const DecodeEntry link = b.root[0x1FF];
  EXPECT_GT(EntryOperation(link), decode::kOpLinkBase);
  EXPECT_LE(EntryOperation(link), decode::kOpLinkBase + 16u);
  EXPECT_EQ(EntryBits(link), 9u);
  EXPECT_GE(EntryValue(link), 1u << 9);
  EXPECT_LE(EntryValue(link) + (1u << (EntryOperation(link) - decode::kOpLinkBase)), arena_.Used);
}

TEST_F(HuffmanTables, RandomCompleteAndIncompleteCodesDecodeEverySymbol) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    // Kraft-feasible lengths: give out codes while there is room.
    u32 count = 2 + rng() % 287;
    std::vector<u16> lengths(count, 0);
    double room = 1.0;
    for (u32 s = 0; s < count; ++s) {
      if (rng() % 3 == 0) continue;
      u16 l = static_cast<u16>(1 + rng() % 15);
      if (room - 1.0 / (1u << l) >= 0) {
        lengths[s] = l;
        room -= 1.0 / (1u << l);
      }
    }
    SCOPED_TRACE(round);
    u32 simple = rng() % 2 ? 257 : 0;
    if (simple == 0) lengths.resize(std::min<u32>(count, 32));
    Built b = Build(lengths, simple, 1 + rng() % 10);
    ASSERT_LE(b.status, decode::kTableIncomplete);
    if (b.root) {
      ExpectEverySymbolDecodes(lengths, simple, b);
      ExpectEverySlotDecodes(lengths, simple, b, &rng);
    }
    arena_.Used = 0;
  }
}

// An arena that runs out at the root or after it (and some sub-tables): the
// build takes nothing from it (an earlier build stays), the root is none.
TEST_F(HuffmanTables, ArenaThatRunsOutMidBuildIsLeftAsItWas) {
  std::vector<u16> earlier(2, 1);
  ASSERT_EQ(Build(earlier, 257, 7).status, decode::kTableComplete);
  const u32 used_before = arena_.Used;
  std::vector<u16> lengths = FixedLiteralLengths();  // 392 entries: a root of 128, then sub-tables
  for (u32 room : {0u, 100u, 128u, 129u, 300u, 391u}) {
    SCOPED_TRACE(room);
    arena_.Capacity = used_before + room;
    Built b = Build(lengths, 257, 7);
    EXPECT_EQ(b.status, decode::kTableNoMemory);
    EXPECT_EQ(b.root, nullptr);
    EXPECT_EQ(arena_.Used, used_before);
  }
  arena_.Capacity = used_before + 392;
  EXPECT_EQ(Build(lengths, 257, 7).status, decode::kTableComplete);
}

// Builds follow each other in the arena, each rooted where the one before ended;
// the fixed codes take exactly the 392 + 32 entries the decoder sets aside for them.
TEST_F(HuffmanTables, BuildsFollowEachOtherInTheArena) {
  Built literal = Build(FixedLiteralLengths(), 257, 7);
  ASSERT_EQ(literal.status, decode::kTableComplete);
  EXPECT_EQ(literal.root, storage_.data());
  EXPECT_EQ(arena_.Used, 392u);
  Built distance = Build(std::vector<u16>(30, 5), 0, 5);
  ASSERT_EQ(distance.status, decode::kTableIncomplete);
  EXPECT_EQ(distance.root, storage_.data() + 392);
  EXPECT_EQ(arena_.Used, 392u + 32);
  ExpectEverySymbolDecodes(FixedLiteralLengths(), 257, literal);
}

// The widest tables a Deflate code can ask for: one short code and fill codes
// of 15 bits. A distance code with a single 13-bit code has a root of 2^14
// entries whose other slots link to 2-entry sub-tables: 16384 + 2 x 16382.
TEST_F(HuffmanTables, SparseCodeOfLongLengthsGetsItsWholeTables) {
  std::vector<u16> lengths(30, 0);
  lengths[7] = 13;
  lengths[9] = 15;
  Built b = Build(lengths, 0, decode::kDynamicDistRootBits);
  EXPECT_EQ(b.status, decode::kTableIncomplete);
  EXPECT_EQ(b.width, 14u);
  EXPECT_EQ(arena_.Used, 16384u + 2 * 16382);
  ExpectEverySymbolDecodes(lengths, 0, b);
}

}  // namespace
