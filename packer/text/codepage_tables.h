// The Windows ANSI code pages as fixed tables, generated at build time from the
// C library's iconv (packer/text/tables/make_codepage_tables.cpp): what every byte,
// and every lead and trail byte pair, stands for, and the way back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace packer {

constexpr char16_t kNoCharacter = 0xFFFF;

struct CodePageTable {
  int number;
  const char16_t* single;         // [256] byte -> character; kNoCharacter: a lead byte, or undefined
  const std::uint8_t* lead;       // [256] lead byte -> its row + 1 (0: no lead byte); null for one-byte pages
  const char16_t* rows;           // rows of 256: trail byte -> character, kNoCharacter where undefined
  const std::uint16_t* preferred; // (character, bytes) pairs: the form written where several read alike
  std::size_t preferred_count;
};

// The table of an ANSI code page; null for any other number.
const CodePageTable* FindCodePageTable(int number);

// Looks `c` up in the way back: its byte or lead/trail pair (`*length` 1 or 2),
// false when the code page has no such character. Built on first use, once.
bool EncodeWithTable(const CodePageTable& table, char32_t c, std::uint16_t* bytes, int* length);

}  // namespace packer
