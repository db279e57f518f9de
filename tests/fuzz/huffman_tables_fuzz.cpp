// Fuzz target: BuildDecodeTables on arbitrary code lengths. Byte 0: requested
// width (low 4 bits) and the kind of code (bit 4: distance-like, simple count 0;
// else literal/length-like, simple count 257); byte 1: the arena's room after an
// earlier build (0 = plenty; else (byte - 1) x 64 entries). Each further byte is
// one length (mod 17). A complete or incomplete code must decode every symbol
// from its canonical code and extra bits (each value of them for a length or
// distance), taking exactly their bits, through root and sub-tables; an
// over-subscribed code or an arena without room must leave the arena as it was.
// The builder never allocates.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decode/deflate_format.h"
#include "decode/huffman_tables.h"
#include "platform/posix/standin.h"

namespace {

using decode::DecodeEntry;

std::uint32_t Reversed(std::uint32_t code, unsigned length) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < length; ++i) r |= ((code >> (length - 1 - i)) & 1) << i;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool distance = data[0] & 0x10;
  std::uint32_t width = data[0] & 0x0F;
  // A plain array: the checks below index it for every symbol and every value of
  // its extra bits, and a vector's operator[] stayed out of line in the
  // sanitized build (a tenth of a run).
  std::uint16_t lengths[288];
  std::uint32_t count = 0;
  for (std::size_t i = 2; i < size && count < (distance ? 32u : 288u); ++i)
    lengths[count++] = static_cast<std::uint16_t>(data[i] % 17);
  const std::uint32_t simple = distance ? 0 : 257;
  const std::uint16_t* base = distance ? decode::kDistBase : decode::kLengthBase;
  const std::uint8_t* extra = distance ? decode::kDistExtra : decode::kLengthExtra;

  const long allocations = standin::AllocationCount();
  // A table of an earlier build stands in the arena; it must survive any failure.
  static std::vector<DecodeEntry> storage(1 << 18);
  decode::TableArena arena = {storage.data(), 0, static_cast<std::uint32_t>(storage.size())};
  std::uint32_t earlier_root;
  std::uint32_t earlier_width = 1;
  const std::uint16_t earlier_lengths[2] = {1, 1};
  if (decode::BuildDecodeTables(earlier_lengths, 2, 257, decode::kLengthBase, decode::kLengthExtra, &earlier_root,
                                &arena, &earlier_width) != decode::kTableComplete)
    std::abort();
  const std::uint32_t used_before = arena.Used;
  const DecodeEntry earlier0 = storage[0], earlier1 = storage[1];
  if (data[1]) arena.Capacity = used_before + (data[1] - 1u) * 64;

  std::uint32_t root_at = 0;
  int status = decode::BuildDecodeTables(lengths, count, simple, base, extra, &root_at, &arena, &width);
  if (storage[0] != earlier0 || storage[1] != earlier1 || standin::AllocationCount() != allocations) std::abort();

  if (status == decode::kTableOverSubscribed || status == decode::kTableNoMemory) {
    if (root_at != decode::kNoTable || arena.Used != used_before) std::abort();
  } else if (status == decode::kTableComplete || status == decode::kTableIncomplete) {
    if (arena.Used > arena.Capacity) std::abort();
    const DecodeEntry* root = root_at == decode::kNoTable ? nullptr : storage.data() + root_at;
    // Canonical codes, and every symbol looked up through the tables.
    std::uint32_t counts[17] = {}, next[17] = {};
    for (std::uint32_t s = 0; s < count; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    for (unsigned bits = 1, code = 0; bits <= 16; ++bits) next[bits] = code = (code + counts[bits - 1]) << 1;
    bool any = false;
    for (std::uint32_t s = 0; s < count; ++s) {
      if (!lengths[s]) continue;
      any = true;
      const std::uint32_t code = Reversed(next[lengths[s]]++, lengths[s]);
      const bool literal = s < simple;
      const std::uint32_t n = literal || extra[s - simple] == decode::kNoSymbol ? 0 : extra[s - simple];
      // The tables index at most `indexed` bits of the stream: the root's width,
      // or the bits of the links and the last table's width. Extra bits beyond
      // them never choose a slot; they are read after the entry. So every value
      // of the extra bits within them is tried (each may select other slots, which
      // must all agree), and beyond them only all zeros and all ones: trying all
      // 2^13 values of a distance's extra bits made up most of a run.
      const std::uint64_t first = code | (~std::uint64_t{0} << (lengths[s] + n));  // extra bits 0
      unsigned offset = 0, indexed = width;
      for (DecodeEntry e = root[first & ((1u << width) - 1)]; decode::EntryIsLink(e);) {
        offset += decode::EntryBits(e);
        const unsigned sub_width = decode::EntryOperation(e) - decode::kOpLinkBase;
        indexed = offset + sub_width;
        e = decode::SubTable(root, e)[(first >> offset) & ((1u << sub_width) - 1)];
      }
      const unsigned chosen = indexed > lengths[s] ? std::min<unsigned>(n, indexed - lengths[s]) : 0;
      const std::uint32_t beyond = ((1u << n) - 1) & ~((1u << chosen) - 1);
      for (std::uint32_t low = 0; low < (1u << chosen); ++low)
        for (std::uint32_t x : {low, low | beyond}) {
          if (x != low && beyond == 0) continue;
          std::uint64_t bits = code | (std::uint64_t{x} << lengths[s]) | (~std::uint64_t{0} << (lengths[s] + n));
          DecodeEntry e = root[bits & ((1u << width) - 1)];
          unsigned used = 0;
          while (decode::EntryIsLink(e)) {
            used += decode::EntryBits(e);
            bits >>= decode::EntryBits(e);
            e = decode::SubTable(root, e)[bits & ((1u << (decode::EntryOperation(e) - decode::kOpLinkBase)) - 1)];
          }
          const std::uint32_t op = decode::EntryOperation(e);
          std::uint32_t value = decode::EntryValue(e);
          used += decode::EntryBits(e);
          if (!literal && op != decode::kOpInvalid) {  // a length or distance: its extra bits
            value += static_cast<std::uint32_t>((bits >> decode::EntryBits(e)) & ((1u << op) - 1));
            used += op;
          }
          if (used != lengths[s] + n) std::abort();
          if (literal) {
            if (op != (s < 256 ? decode::kOpLiteral : decode::kOpEndOfBlock) || value != s) std::abort();
          } else if (extra[s - simple] == decode::kNoSymbol) {
            if (op != decode::kOpInvalid) std::abort();
          } else if (op == decode::kOpInvalid || op == decode::kOpLiteral || op == decode::kOpEndOfBlock ||
                     value != base[s - simple] + x) {
            std::abort();
          }
        }
    }
    if (any != (root != nullptr) || (!any && width != 0)) std::abort();
  } else {
    std::abort();
  }
  return 0;
}
