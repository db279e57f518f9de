/*
 * Finds the generated table of a code page and encodes characters through a reverse map for each
 * page. Each map is built on the first encode for its page, under std::call_once, so concurrent
 * first calls build it only once. EncodeWithTable finds the page's map from the table's position
 * in kTables, so its table must be one that FindCodePageTable returned.
 */
#include "packer/text/codepage_tables.h"

#include <mutex>
#include <unordered_map>

namespace packer {
namespace {

#include "codepage_tables.inc"

constexpr std::size_t kPageCount = sizeof kTables / sizeof kTables[0];

// The way back of one page: character -> (bytes << 1) | (length - 1).
struct Reverse {
  std::once_flag built;
  std::unordered_map<char16_t, std::uint32_t> map;
};
Reverse g_reverse[kPageCount];

void BuildReverse(const CodePageTable& t, Reverse* r) {
  // In byte order, the first form of a character wins; then the preferred
  // forms replace theirs.
  for (int b = 255; b >= 0; --b) {
    // Going from byte 255 down means lower byte forms overwrite higher ones. Example: lead 0x81,
    // trail 0x40 is stored as 0x8140 << 1 | 1 = 0x10281, and single byte 0x41 as 0x82.
    if (t.lead && t.lead[b]) {
      const char16_t* row = t.rows + (t.lead[b] - 1) * 256;
      for (int trail = 255; trail >= 0; --trail)
        if (row[trail] != kNoCharacter) r->map[row[trail]] = static_cast<std::uint32_t>((b << 8 | trail) << 1 | 1);
    } else if (t.single[b] != kNoCharacter) {
      r->map[t.single[b]] = static_cast<std::uint32_t>(b << 1);
    }
  }
  for (std::size_t i = 0; i < t.preferred_count; ++i) {
    std::uint16_t c = t.preferred[2 * i], form = t.preferred[2 * i + 1];
    // Entries with both halves zero are passed over. Any form above 0xFF is taken as two bytes.
    if (c == 0 && form == 0) continue;
    r->map[c] = static_cast<std::uint32_t>(form << 1 | (form > 0xFF ? 1 : 0));
  }
}

}  // namespace

const CodePageTable* FindCodePageTable(int number) {
  for (const CodePageTable& t : kTables)
    if (t.number == number) return &t;
  return nullptr;
}

bool EncodeWithTable(const CodePageTable& table, char32_t c, std::uint16_t* bytes, int* length) {
  // kNoCharacter and anything larger are refused before c is narrowed to the map's 16-bit key.
  if (c >= kNoCharacter) return false;
  std::size_t index = static_cast<std::size_t>(&table - kTables);
  Reverse& r = g_reverse[index];
  std::call_once(r.built, BuildReverse, std::cref(table), &r);
  auto it = r.map.find(static_cast<char16_t>(c));
  if (it == r.map.end()) return false;
  *bytes = static_cast<std::uint16_t>(it->second >> 1);
  *length = (it->second & 1) ? 2 : 1;
  return true;
}

}  // namespace packer
