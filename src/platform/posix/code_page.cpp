// Stand-in for the text conversion the installer makes: wide (UTF-16) to the ANSI
// code page. The code page is Windows-1252 unless a test chooses UTF-8; the
// stand-in's 1252 holds the characters U+0000 to U+00FF (Latin-1), enough to tell
// a path it can write from one it cannot. It makes no best-fit substitutions.
// Texts compare without regard to the case of ASCII letters.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/posix/standin_internal.h"

namespace standin::internal {

std::string Utf8(const char16_t* wide) {
  std::string out;
  for (const char16_t* p = wide; *p; ++p) {
    char32_t c = *p;
    if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*++p - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    i += 1 + extra;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::size_t AnsiPathLength(const char* name) {
  return Files().ansi_code_page == CP_UTF8 ? Utf16(name).size() : std::strlen(name);
}

}  // namespace standin::internal

// As Windows: with count -1 the NUL is converted too and counted; a null or empty
// output asks for the size needed; an output too small gives 0. UTF-8 takes no
// flags and no lpUsedDefaultChar (the call fails with them).
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_count, LPSTR out, int out_size,
                        LPCSTR default_char, BOOL* used_default) {
  using standin::internal::Files;
  if (code_page == CP_ACP) code_page = Files().ansi_code_page;
  std::u16string text = wide_count < 0 ? std::u16string(wide) + u'\0' : std::u16string(wide, wide_count);
  std::string bytes;
  bool lossy = false;
  if (code_page == CP_UTF8) {
    if (flags != 0 || used_default != nullptr) return 0;
    std::size_t start = 0;
    for (std::size_t nul; (nul = text.find(u'\0', start)) != std::u16string::npos; start = nul + 1)
      bytes += standin::internal::Utf8(text.substr(start, nul - start).c_str()) + '\0';
    bytes += standin::internal::Utf8(text.substr(start).c_str());
  } else {
    for (char16_t c : text) {
      if (c <= 0xFF) {
        bytes += static_cast<char>(c);
      } else {
        bytes += default_char ? *default_char : '?';
        lossy = true;
      }
    }
  }
  if (used_default) *used_default = lossy ? TRUE : FALSE;
  if (out == nullptr || out_size == 0) return static_cast<int>(bytes.size());
  if (static_cast<int>(bytes.size()) > out_size) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

// The other way, as Windows: count -1 converts the NUL too; a null or empty
// output asks for the size needed; an output too small gives 0. 1252 maps each
// byte to U+0000..U+00FF.
int MultiByteToWideChar(UINT code_page, DWORD, LPCSTR bytes, int count, LPWSTR out, int out_size) {
  using standin::internal::Files;
  if (code_page == CP_ACP) code_page = Files().ansi_code_page;
  std::string text = count < 0 ? std::string(bytes) + '\0' : std::string(bytes, static_cast<std::size_t>(count));
  std::u16string wide;
  if (code_page == CP_UTF8) {
    wide = standin::internal::Utf16(text);
  } else {
    for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  if (out == nullptr || out_size == 0) return static_cast<int>(wide.size());
  if (static_cast<int>(wide.size()) > out_size) return 0;
  std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
  return static_cast<int>(wide.size());
}

// user32's formatting, as far as the installer uses it: %s (ANSI), %S (UTF-16,
// converted through the ANSI code page with '?' for what it lacks), %u and %d,
// with an optional zero-padded width (and a precision for texts), and %%. At most 1024 characters are
// written, and the NUL.
int wvsprintfA(LPSTR out, LPCSTR format, va_list arguments) {
  std::string text;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    ++p;
    bool zero = *p == '0';
    int width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    std::size_t precision = std::string::npos;  // for texts: at most this many characters
    if (*p == '.') {
      precision = 0;
      while (*++p >= '0' && *p <= '9') precision = precision * 10 + static_cast<std::size_t>(*p - '0');
    }
    std::string piece;
    switch (*p) {
      case 's': {
        const char* value = va_arg(arguments, const char*);
        piece = std::string(value ? value : "(null)").substr(0, precision);
        break;
      }
      case 'S': {
        const char16_t* value = va_arg(arguments, const char16_t*);
        for (std::size_t n = 0; value && *value && n < precision; ++value, ++n) {
          char c = '?';
          WideCharToMultiByte(CP_ACP, 0, value, 1, &c, 1, nullptr, nullptr);
          piece += c;
        }
        break;
      }
      case 'u':
        piece = std::to_string(va_arg(arguments, unsigned));
        break;
      case 'd':
        piece = std::to_string(va_arg(arguments, int));
        break;
      case '%':
        piece = "%";
        break;
      default:
        std::abort();  // a format the installer does not use
    }
    while (static_cast<int>(piece.size()) < width) piece.insert(piece.begin(), zero ? '0' : ' ');
    text += piece;
    if (*p == '\0') break;
  }
  if (text.size() > 1024) text.resize(1024);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int n = wvsprintfA(out, format, arguments);
  va_end(arguments);
  return n;
}

namespace {

int Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Compares the first `n` bytes of `a` and `b`, which the caller has found to be
// there (each string's length, its terminator included, is at least `n`, and one
// of them ends within them): a word at a time while they agree exactly, then byte
// by byte with ASCII letters folded. Not instrumented by AddressSanitizer: the
// lengths were taken through its strlen, which checks each string whole, and
// the installer compares paths with long common prefixes thousands of times a
// run, which byte-wise checks made most of a fuzz run on deep trees.
__attribute__((no_sanitize("address"))) int CompareFolded(const char* a, const char* b, std::size_t n) {
  std::size_t i = 0;
  for (std::uint64_t x, y; i + sizeof x <= n; i += sizeof x) {
    std::memcpy(&x, a + i, sizeof x);
    std::memcpy(&y, b + i, sizeof y);
    if (x != y) break;
  }
  for (; i < n; ++i) {
    int difference = Lower(static_cast<unsigned char>(a[i])) - Lower(static_cast<unsigned char>(b[i]));
    if (difference != 0 || a[i] == '\0') return difference;
  }
  return 0;
}

}  // namespace

// ASCII letters fold; the real call also folds the code page's other letters.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  std::size_t length_a = std::strlen(a), length_b = std::strlen(b);
  return CompareFolded(a, b, (length_a < length_b ? length_a : length_b) + 1);  // up to the first terminator
}
