// Confinement of entry names: a name is joined to the working directory as it is
// stored, so only a plain relative path of ordinary components may pass.
//
// The test runs over bytes. In a double-byte code page a trail byte may equal '\'
// (never '/', ':' or '.', whose values lie below every trail byte), so this test
// can only see more separators than Windows does, never fewer: every component
// Windows sees is a run of components checked here.
#include "archive/entry_name.h"

namespace archive {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Characters Windows refuses in a name: the controls, the wildcards, the
// redirection and quoting characters, and ':' (a drive or an alternate data
// stream). The separators are handled by the caller.
bool IsForbidden(u8 c) {
  return c < 0x20 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == ':';
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameUpper(const char* text, u32 length, const char* upper) {
  for (u32 i = 0; i < length; ++i)
    if (upper[i] == '\0' || Upper(text[i]) != upper[i]) return false;
  return upper[length] == '\0';
}

// Device names exist in every directory: CON, PRN, AUX, NUL, CONIN$, CONOUT$, and
// COM or LPT with one digit: 0-9, or a superscript 1, 2, 3 (U+00B9, U+00B2,
// U+00B3), one byte each in the ANSI code pages (B9, B2, B3) and two in UTF-8 (C2
// B9, C2 B2, C2 B3). Windows compares the part before the first '.', with blanks
// dropped from its end, without regard to case: "nul.txt" and "Com1 .log" are
// devices too.
bool IsDeviceName(const char* component, u32 length, bool utf8) {
  u32 base = 0;
  while (base < length && component[base] != '.') ++base;
  while (base > 0 && component[base - 1] == ' ') --base;
  static const char kDevices[][8] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices)
    if (SameUpper(component, base, device)) return true;
  if (base < 4 || !(SameUpper(component, 3, "COM") || SameUpper(component, 3, "LPT"))) return false;
  u32 last = utf8 && static_cast<u8>(component[3]) == 0xC2 ? 4 : 3;  // the superscript's second byte
  u8 digit = static_cast<u8>(component[last]);
  return base == last + 1 && ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3);
}

// A component must not be empty, must not end in '.' or ' ' (Windows drops them,
// so "a." would be "a" and "..." the directory itself; "." and ".." end in a dot)
// and must not name a device.
bool IsSafeComponent(const char* component, u32 length, bool utf8) {
  if (length == 0) return false;
  char last = component[length - 1];
  if (last == '.' || last == ' ') return false;
  return !IsDeviceName(component, length, utf8);
}

}  // namespace

bool IsSafeEntryName(const char* name, bool utf8) {
  if (name == nullptr || name[0] == '\0' || IsSeparator(name[0])) return false;  // also "\\server"
  const char* component = name;
  for (const char* p = name;; ++p) {
    char c = *p;
    if (c == '\0') {
      // A name ending in a separator (a directory entry) leaves an empty last component.
      return p == component || IsSafeComponent(component, static_cast<u32>(p - component), utf8);
    }
    if (IsSeparator(c)) {
      if (!IsSafeComponent(component, static_cast<u32>(p - component), utf8)) return false;
      component = p + 1;
    } else if (IsForbidden(static_cast<u8>(c))) {
      return false;
    }
  }
}

u32 PathCharacters(const char* text, bool utf8) {
  u32 count = 0;
  for (const u8* p = reinterpret_cast<const u8*>(text); *p != 0; ++count) {
    u32 value = *p++;
    if (!utf8 || value < 0x80) continue;
    // A lead byte and 1 to 3 continuation bytes; C0 and C1 lead only overlong forms.
    u32 extra = value >= 0xF0 ? 3 : value >= 0xE0 ? 2 : value >= 0xC0 ? 1 : 0;
    if (extra == 0) return 0;  // a stray continuation byte
    value &= 0x3Fu >> extra;
    for (u32 k = 0; k < extra; ++k, ++p) {
      if ((*p & 0xC0) != 0x80) return 0;  // cut short (the NUL included)
      value = value << 6 | (*p & 0x3Fu);
    }
    // The shortest form only; no surrogate half (D800-DFFF); nothing past U+10FFFF
    // (which F5 to F7 would lead).
    static const u32 kSmallest[4] = {0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[extra] || (value >> 11) == 0x1B || value > 0x10FFFF) return 0;
    count += extra == 3;  // beyond U+FFFF: two UTF-16 characters
  }
  return count;
}

void DropDotComponents(char* name) {
  char* out = name;
  const char* in = name;
  while (*in != '\0') {
    const char* end = in;
    while (*end != '\0' && !IsSeparator(*end)) ++end;
    bool dot = end == in + 1 && *in == '.';
    // An empty component between two separators names no folder either: Windows
    // reads "a//b" as "a/b". A leading one stays (the name is absolute), and so
    // does the end of a directory entry's name ("a/").
    bool empty = end == in && in != name && *end != '\0';
    if (!dot && !empty) {
      while (in < end) *out++ = *in++;
      if (*end != '\0') *out++ = *end;  // the separator behind it
    }
    in = *end != '\0' ? end + 1 : end;
  }
  *out = '\0';
}

}  // namespace archive
