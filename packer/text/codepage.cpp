// UTF-8 and the Windows ANSI code pages, over the generated tables.
#include "packer/text/codepage.h"

#include <cstdio>

#include "packer/text/codepage_tables.h"

namespace packer {

// A lead byte fixes the count of continuation bytes: C0, C1 and F5 to FF are never valid leads.
// Each continuation byte adds six bits to the value.
bool DecodeUtf8(const std::string& s, std::size_t* pos, char32_t* c) {
  std::size_t i = *pos;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  int extra;
  char32_t value;
  if (b0 < 0x80) {
    *c = b0;
    *pos = i + 1;
    return true;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    value = b0 & 0x07;
  } else {
    return false;
  }
  // Refuses a sequence cut off by the end of the string before any continuation byte is read.
  if (i + extra >= s.size()) return false;
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    value = (value << 6) | (b & 0x3F);
  }
  // Example: E0 80 80 decodes to 0 with two extra bytes; that is below 0x800, so the overlong form
  // is refused.
  static const char32_t kSmallest[4] = {0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *c = value;
  *pos = i + 1 + extra;
  return true;
}

std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::string CodePointName(char32_t c) {
  char buffer[16];
  // At least four hex digits: tab gives "U+0009", a character above the BMP gives e.g. "U+1F600".
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// Matches number_'s default of 1252, so a default CodePage is 1252 in both its number and its
// table.
CodePage::CodePage() : table_(FindCodePageTable(1252)) {}

bool CodePage::Open(const std::string& name, CodePage* out, std::string* error) {
  std::string lower;
  // Only ASCII letters are lowered; other bytes pass unchanged and later fail the digit test.
  for (char ch : name) lower.push_back(static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
  if (lower == "utf-8" || lower == "utf8" || lower == "65001" || lower == "cp65001") {
    out->number_ = kUtf8;
    out->table_ = nullptr;
    return true;
  }
  // "windows-" is tried before "windows", so "windows-1251" loses its hyphen too. Only the first
  // prefix that matches is removed.
  for (const char* prefix : {"windows-", "windows", "cp"})
    if (lower.rfind(prefix, 0) == 0) {
      lower = lower.substr(std::string(prefix).size());
      break;
    }
  // At most five digits, so std::stoi cannot overflow. Numbers with no table are refused with the
  // message below, and `out` is left unchanged.
  bool digits = !lower.empty() && lower.size() <= 5 && lower.find_first_not_of("0123456789") == std::string::npos;
  const CodePageTable* table = digits ? FindCodePageTable(std::stoi(lower)) : nullptr;
  if (!table) {
    *error = "--codepage: \"" + name +
             "\" is neither UTF-8 nor a Windows ANSI code page (874, 932, 936, 949, 950, 1250 to 1258)";
    return false;
  }
  out->number_ = table->number;
  out->table_ = table;
  return true;
}

std::string CodePage::Name() const { return utf8() ? "UTF-8" : std::to_string(number_); }

bool CodePage::EncodeChar(char32_t c, std::string* bytes) const {
  if (utf8()) {
    // Surrogates and values beyond U+10FFFF have no UTF-8 form, though EncodeUtf8 would write
    // bytes for them.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    bytes->append(EncodeUtf8(c));
    return true;
  }
  std::uint16_t form;
  int length;
  if (!EncodeWithTable(*table_, c, &form, &length)) return false;
  // A two-byte form is written lead byte first, then the trail byte.
  if (length == 2) bytes->push_back(static_cast<char>(form >> 8));
  bytes->push_back(static_cast<char>(form & 0xFF));
  return true;
}

std::string CodePage::ToUtf8(const std::string& bytes) const {
  std::string out;
  if (utf8()) {
    for (std::size_t pos = 0; pos < bytes.size();) {
      char32_t c;
      if (DecodeUtf8(bytes, &pos, &c)) {
        out += EncodeUtf8(c);
      } else {
        out += EncodeUtf8(0xFFFD);
        ++pos;
      }
    }
    return out;
  }
  const CodePageTable& t = *table_;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // For a lead byte, a nonzero lead entry is a 1-based row into `rows`, indexed by the trail
    // byte.
    if (t.lead && t.lead[b]) {
      char16_t c = i + 1 < bytes.size() ? t.rows[(t.lead[b] - 1) * 256 + static_cast<unsigned char>(bytes[i + 1])]
                                        : kNoCharacter;
      if (c == kNoCharacter) {
        out += EncodeUtf8(0xFFFD);  // a lead byte without a valid trail: the next byte is read afresh
      } else {
        out += EncodeUtf8(c);
        ++i;
      }
      continue;
    }
    char16_t c = t.single[b];
    // Only 0x80 to 0x9F in one-byte pages fall back to the C1 control of their value; any other
    // undefined byte becomes U+FFFD.
    bool c1 = b >= 0x80 && b < 0xA0 && !t.lead;  // Windows reads these as the C1 control of their value
    if (c == kNoCharacter) out += EncodeUtf8(c1 ? b : 0xFFFD);
    else out += EncodeUtf8(c);
  }
  return out;
}

std::string EntryNameToUtf8(const CodePage& page, const std::string& name, std::uint16_t flags) {
  // Only a non-UTF-8 page with bit 11 set needs a separate UTF-8 decoder. In every other case the
  // package's page decodes the name.
  if (!(flags & kFlagUtf8Name) || page.utf8()) return page.ToUtf8(name);
  CodePage utf8;
  std::string unused;
  CodePage::Open("utf-8", &utf8, &unused);
  return utf8.ToUtf8(name);
}

bool ToCodePage(const std::string& utf8, const CodePage& page, TextKind kind, const std::string& field,
                std::string* out, std::string* error) {
  std::string result;
  std::size_t pos = 0;
  // The byte-order mark is skipped before counting, so it takes up no column.
  if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  int line = 1, column = 1;
  char32_t previous = 0;
  // Line and column count characters, not bytes, and refer to the character being checked, since
  // they advance only after it is accepted.
  auto where = [&] { return field + ": line " + std::to_string(line) + ", column " + std::to_string(column); };
  while (pos < utf8.size()) {
    char32_t c;
    if (!DecodeUtf8(utf8, &pos, &c)) {
      *error = where() + ": not valid UTF-8";
      return false;
    }
    // NUL is covered by c < 0x20, so it is refused in both kinds.
    bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    bool allowed_control = kind == TextKind::Paragraphs && (c == '\t' || c == '\r' || c == '\n');
    if (control && !allowed_control) {
      *error = where() + ": the control character " + CodePointName(c) +
               (kind == TextKind::Line ? " (a line break or other control character) cannot stand in it"
                                       : " cannot stand in it");
      return false;
    }
    // Line texts never reach this point with LF, as it was refused above. Example: "a\nb" becomes
    // "a\r\nb", while "a\r\nb" and a lone CR are left as they are.
    if (c == '\n' && previous != '\r') result.push_back('\r');
    if (!page.EncodeChar(c, &result)) {
      *error = where() + ": the character '" + EncodeUtf8(c) + "' (" + CodePointName(c) +
               ") has no place in code page " + page.Name() + " (choose another with --codepage, or utf-8)";
      return false;
    }
    previous = c;
    if (c == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  *out = std::move(result);
  return true;
}

}  // namespace packer
