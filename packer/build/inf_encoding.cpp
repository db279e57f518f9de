/*
 * Decides how an INF reaches the package. A UTF-16 INF with its byte-order mark passes untouched,
 * --inf-utf16 converts valid UTF-8 to UTF-16LE, and otherwise a UTF-8 package refuses any
 * non-ASCII INF while an ANSI package only warns. The helpers validate UTF-8, locate the first bad
 * byte for messages, encode UTF-16 and test whether the package's code page reads every byte.
 */
#include "packer/build/inf_encoding.h"

namespace packer {
namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::string(prefix).size(), prefix) == 0; }

bool HasHighByte(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// "line L, column C" of byte `at` (columns count bytes from 1).
std::string Where(const std::string& s, std::size_t at) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < at; ++i)
    if (s[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(at - line_start + 1);
}

// The offset of the first byte that is no valid UTF-8, or npos.
std::size_t InvalidUtf8(const std::string& s, std::size_t from, bool* multi_byte) {
  *multi_byte = false;
  for (std::size_t pos = from; pos < s.size();) {
    std::size_t at = pos;
    char32_t c;
    // The loop has no step of its own: pos moves only through DecodeUtf8. The caller relies on
    // multi_byte only when no invalid byte was found.
    if (!DecodeUtf8(s, &pos, &c)) return at;
    if (c >= 0x80) *multi_byte = true;
  }
  return std::string::npos;
}

void PutUtf16(char32_t c, std::string* out) {
  // Each 16-bit unit is written low byte first.
  auto unit = [out](std::uint32_t u) {
    out->push_back(static_cast<char>(u & 0xFF));
    out->push_back(static_cast<char>(u >> 8));
  };
  if (c < 0x10000) {
    unit(c);
  } else {  // a surrogate pair
    // Example: U+1F600 gives v = 0xF600, then units 0xD83D and 0xDE00, written as bytes 3D D8 00
    // DE.
    std::uint32_t v = static_cast<std::uint32_t>(c) - 0x10000;
    unit(0xD800 + (v >> 10));
    unit(0xDC00 + (v & 0x3FF));
  }
}

// Whether `page` reads every byte of `s` as a character: undefined bytes of a
// one-byte code page come back as C1 controls, broken multi-byte sequences
// as U+FFFD.
bool ReadsInPage(const std::string& s, const CodePage& page) {
  std::string text = page.ToUtf8(s);
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c;
    if (!DecodeUtf8(text, &pos, &c) || c == 0xFFFD || (c >= 0x80 && c <= 0x9F)) return false;
  }
  return true;
}

}  // namespace

InfEncodingVerdict JudgeInfEncoding(const std::string& shown, const std::string& bytes, const CodePage& page,
                                    bool convert) {
  InfEncodingVerdict v;
  // This check comes before `convert`, so --inf-utf16 leaves an INF that is already UTF-16 as it
  // is.
  if (StartsWith(bytes, kUtf16LeBom)) return v;  // Unicode: the engine reads it as it is
  const bool utf8_bom = StartsWith(bytes, kUtf8Bom);
  const std::size_t text_from = utf8_bom ? 3 : 0;
  bool multi_byte = false;
  const std::size_t invalid = InvalidUtf8(bytes, text_from, &multi_byte);

  if (convert) {
    if (invalid != std::string::npos) {
      v.refusal = {kExitRefused, "--inf-utf16: the INF " + shown + " is not UTF-8 (" + Where(bytes, invalid) +
                                     "), so it cannot be converted; save it as UTF-8 or as UTF-16 with a "
                                     "byte-order mark"};
      return v;
    }
    v.converted = true;
    v.utf16 = kUtf16LeBom;
    for (std::size_t pos = text_from; pos < bytes.size();) {
      char32_t c;
      DecodeUtf8(bytes, &pos, &c);  // valid: checked above
      PutUtf16(c, &v.utf16);
    }
    return v;
  }
  if (!HasHighByte(bytes)) return v;  // ASCII reads the same in every code page

  const std::string how = "save it as UTF-16 (little-endian) with a byte-order mark, or give --inf-utf16 to have "
                          "it converted from UTF-8";
  // In a UTF-8 package, any byte above 0x7F without the UTF-16 mark is refused, whether the text
  // is valid UTF-8 or not.
  if (page.utf8()) {
    v.refusal = {kExitRefused,
                 "the INF " + shown + " holds non-ASCII " + (utf8_bom ? "text after a UTF-8 byte-order mark" :
                                                             "bytes") +
                     " and no UTF-16 byte-order mark: the setup engine reads such an INF in the system's ANSI "
                     "code page, not as UTF-8 (the package's code page), so files with non-ASCII names would not "
                     "be copied and its texts would come out garbled; " + how};
    return v;
  }
  // The UTF-8 test comes first, so at most one warning is given. Bytes C3 A9 are valid code page
  // 1252 characters, yet as valid multi-byte UTF-8 they get the UTF-8 warning. This ANSI branch
  // only adds warnings and leaves refusal at kExitOk.
  if (utf8_bom || (invalid == std::string::npos && multi_byte)) {
    v.warnings.push_back("the INF " + shown + " looks like UTF-8, but the setup engine reads an INF without a "
                         "UTF-16 byte-order mark in the system's ANSI code page (this package's is " + page.Name() +
                         "): its non-ASCII characters would come out garbled; save it in code page " + page.Name() +
                         ", or " + how);
  } else if (!ReadsInPage(bytes, page)) {
    v.warnings.push_back("the INF " + shown + " holds bytes that are no characters of code page " + page.Name() +
                         " (the package's, in which the setup engine should read it): save it in code page " +
                         page.Name() + ", or " + how);
  }
  return v;
}

}  // namespace packer
