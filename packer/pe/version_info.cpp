/*
 * Builds and reads the Windows version resource. SetVersionField checks one KEY=VALUE field and
 * stores it; VersionResource turns the fields into a tree of little-endian blocks;
 * ReadVersionResource walks such bytes back into key/value strings and a four-part file version.
 * Block is the only builder: it lays out the header, UTF-16 key, padding, value and children, then
 * writes its own total length, so the tree is built leaves first and each parent wraps finished
 * children. Text passes through Utf16 going in and Utf8 coming out, and version text goes through
 * ParseVersion both when checked and when written.
 */
#include "packer/pe/version_info.h"

#include "packer/text/codepage.h"
#include "packer/text/option_suggest.h"

namespace packer {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
// The root's wValueLength in bytes: the thirteen Put32 calls in VersionResource write exactly 52.
constexpr std::size_t kFixedSize = 52;            // VS_FIXEDFILEINFO
constexpr std::uint32_t kFileOsNtWindows32 = 0x00040004;  // VOS_NT_WINDOWS32
constexpr std::uint32_t kFileTypeApp = 1;          // VFT_APP
constexpr char kStringTable[] = "000004b0";        // neutral language, UTF-16
constexpr std::uint16_t kTranslationLanguage = 0x0000;
constexpr std::uint16_t kTranslationCodePage = 1200;
// SetVersionField counts this in code points, not in bytes or UTF-16 units.
constexpr std::size_t kLongestValue = 255;

// Little-endian: Put16 of 0x04BD appends BD 04, and Put32 of 0xFEEF04BD appends BD 04 EF FE.
void Put16(Bytes* b, std::uint32_t v) {
  b->push_back(static_cast<std::uint8_t>(v));
  b->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes* b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites two bytes that already exist; Block uses it to back-fill wLength once the size is
// known.
void Set16(Bytes* b, std::size_t at, std::uint32_t v) {
  (*b)[at] = static_cast<std::uint8_t>(v);
  (*b)[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint32_t Get16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }
// Pads relative to the start of the buffer, so the result is aligned only where the buffer itself
// begins on a 4-byte boundary inside its parent.
void Pad(Bytes* b) {
  while (b->size() % 4) b->push_back(0);
}

// Code points above U+FFFF become a surrogate pair: for U+1F600, 0x1F600 - 0x10000 = 0xF600, which
// gives 0xD800 + 0x3D and 0xDC00 + 0x200. Conversion stops at the first sequence DecodeUtf8
// rejects.
std::u16string Utf16(const std::string& utf8) {
  std::u16string out;
  std::size_t pos = 0;
  char32_t c;
  while (pos < utf8.size() && DecodeUtf8(utf8, &pos, &c)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate is joined only with a following low one; an unpaired unit goes to
    // EncodeUtf8 on its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    out += EncodeUtf8(c);
  }
  return out;
}

// A text of n units takes 2n + 2 bytes, the last two being the terminating zero.
void PutText(Bytes* b, const std::u16string& s) {
  for (char16_t c : s) Put16(b, c);
  Put16(b, 0);
}

// A block: header, key, padding, `value`, padding, `children`; wLength filled in.
Bytes Block(const std::string& key, std::uint16_t type, const Bytes& value, std::uint16_t value_length,
            const Bytes& children) {
  Bytes b;
  Put16(&b, 0);  // wLength, below
  Put16(&b, value_length);
  Put16(&b, type);
  PutText(&b, Utf16(key));
  Pad(&b);
  b.insert(b.end(), value.begin(), value.end());
  // A leaf ends right after its value with no trailing padding; the parent pads before the next
  // sibling instead.
  if (!children.empty()) {
    Pad(&b);
    b.insert(b.end(), children.begin(), children.end());
  }
  // wLength covers the header, key, padding, value and children, but not any padding after the
  // block.
  Set16(&b, 0, static_cast<std::uint32_t>(b.size()));
  return b;
}

// "1.2.3" as the four 16-bit numbers; false when malformed.
bool ParseVersion(const std::string& text, std::uint16_t parts[4]) {
  int count = 0;
  std::size_t pos = 0;
  for (;;) {
    // Stops before a fifth number is written into parts: "1.2.3.4.5" fails here.
    if (count == 4) return false;  // a fifth number
    std::size_t dot = text.find('.', pos);
    std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // Rejects empty parts ("1..2", ".1", "1."), signs and blanks. The five-digit limit keeps stoul
    // in range; "99999" still fails the 0xFFFF test below.
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = std::stoul(part);
    if (value > 0xFFFF) return false;
    parts[count++] = static_cast<std::uint16_t>(value);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // Missing numbers become zero: "1.2" gives 1, 2, 0, 0.
  for (int i = count; i < 4; ++i) parts[i] = 0;
  return true;
}

}  // namespace

const std::vector<std::string>& VersionInfoKeys() {
  static const std::vector<std::string> keys = {"product", "company", "version", "description", "copyright"};
  return keys;
}

bool SetVersionField(VersionInfo* info, const std::string& key_value, std::string* error) {
  std::size_t equals = key_value.find('=');
  if (equals == std::string::npos) {
    *error = "--version-info: \"" + key_value + "\" is not KEY=VALUE (keys: product, company, version, "
             "description, copyright)";
    return false;
  }
  std::string key = key_value.substr(0, equals), value = key_value.substr(equals + 1);
  // Keys match exactly and are case-sensitive; "Product" is unknown.
  std::string* field = key == "product"       ? &info->product
                       : key == "company"     ? &info->company
                       : key == "version"     ? &info->version
                       : key == "description" ? &info->description
                       : key == "copyright"   ? &info->copyright
                                              : nullptr;
  if (!field) {
    *error = "--version-info: unknown key \"" + key + "\"" + DidYouMeanKey(key, VersionInfoKeys()) +
             " (keys: product, company, version, description, copyright)";
    return false;
  }
  if (value.empty()) {
    *error = "--version-info: " + key + " is empty";
    return false;
  }
  std::size_t pos = 0, characters = 0;
  char32_t c;
  while (pos < value.size()) {
    if (!DecodeUtf8(value, &pos, &c)) {
      *error = "--version-info: " + key + " is not valid UTF-8";
      return false;
    }
    // Rejects C0 controls, DEL and C1 controls; a tab or newline fails here.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      *error = "--version-info: " + key + " holds the control character " + CodePointName(c);
      return false;
    }
    ++characters;
  }
  if (characters > kLongestValue) {
    *error = "--version-info: " + key + " is " + std::to_string(characters) + " characters; at most " +
             std::to_string(kLongestValue);
    return false;
  }
  std::uint16_t parts[4];
  // The version passes the character and length checks first, then must also parse.
  if (key == "version" && !ParseVersion(value, parts)) {
    *error = "--version-info: version \"" + value + "\" is not one to four numbers (0 to 65535) separated by "
             "dots, such as 1.2.3";
    return false;
  }
  *field = value;
  return true;
}

Bytes VersionResource(const VersionInfo& info, const std::string& file_name) {
  std::uint16_t v[4] = {0, 0, 0, 0};
  if (!info.version.empty()) ParseVersion(info.version, v);
  Bytes fixed;
  Put32(&fixed, kFixedSignature);
  Put32(&fixed, kFixedStructVersion);
  // Each pair of numbers shares one 32-bit word: 1.2.3 gives 0x00010002 and 0x00030000.
  Put32(&fixed, static_cast<std::uint32_t>(v[0]) << 16 | v[1]);  // file version
  Put32(&fixed, static_cast<std::uint32_t>(v[2]) << 16 | v[3]);
  Put32(&fixed, static_cast<std::uint32_t>(v[0]) << 16 | v[1]);  // product version
  Put32(&fixed, static_cast<std::uint32_t>(v[2]) << 16 | v[3]);
  Put32(&fixed, 0x3F);  // flags mask (VS_FFI_FILEFLAGSMASK)
  Put32(&fixed, 0);     // flags
  Put32(&fixed, kFileOsNtWindows32);
  Put32(&fixed, kFileTypeApp);
  Put32(&fixed, 0);     // subtype
  Put32(&fixed, 0);     // date
  Put32(&fixed, 0);

  // Stored in this order; empty values are skipped, and the version fills both version strings.
  std::vector<std::pair<std::string, std::string>> strings = {
      {"CompanyName", info.company},   {"FileDescription", info.description}, {"FileVersion", info.version},
      {"LegalCopyright", info.copyright}, {"OriginalFilename", file_name},     {"ProductName", info.product},
      {"ProductVersion", info.version}};
  Bytes table_children;
  for (const auto& [key, value] : strings) {
    if (value.empty()) continue;
    std::u16string text = Utf16(value);
    Bytes bytes;
    PutText(&bytes, text);
    // Each string block starts on a 4-byte boundary. table_children itself lands aligned, because
    // Block pads before appending children.
    Pad(&table_children);
    // For text, wValueLength counts UTF-16 units including the terminator: "Acme" gives 5.
    Bytes block = Block(key, 1, bytes, static_cast<std::uint16_t>(text.size() + 1), {});
    table_children.insert(table_children.end(), block.begin(), block.end());
  }
  Bytes table = Block(kStringTable, 1, {}, 0, table_children);
  Bytes string_info = Block("StringFileInfo", 1, {}, 0, table);
  Bytes translation;
  Put16(&translation, kTranslationLanguage);
  Put16(&translation, kTranslationCodePage);
  // Binary value (type 0), 4 bytes: language, then code page, matching the "000004b0" table name.
  Bytes var = Block("Translation", 0, translation, 4, {});
  Bytes var_info = Block("VarFileInfo", 1, {}, 0, var);
  Bytes children = string_info;
  Pad(&children);
  children.insert(children.end(), var_info.begin(), var_info.end());
  return Block("VS_VERSION_INFO", 0, fixed, kFixedSize, children);
}

bool ReadVersionResource(const Bytes& data, std::vector<std::pair<std::string, std::string>>* strings,
                         std::string* file_version) {
  // Walks the blocks: header, key, value, children, each on a 4-byte boundary.
  struct Walker {
    const Bytes& d;
    std::vector<std::pair<std::string, std::string>>* strings;
    std::string* version;
    // Reads zero-terminated UTF-16 no further than `end`; false when no terminator fits.
    bool Text(std::size_t* at, std::size_t end, std::u16string* out) {
      while (*at + 2 <= end) {
        char16_t c = static_cast<char16_t>(Get16(d, *at));
        *at += 2;
        if (!c) return true;
        out->push_back(c);
      }
      return false;
    }
    bool Walk(std::size_t at, std::size_t end, int depth) {
      // Depth 0 is the root, 1 StringFileInfo and VarFileInfo, 2 the string table and Translation,
      // and 3 the strings; anything deeper is refused.
      if (depth > 4) return false;
      while (at + 6 <= end) {
        std::size_t length = Get16(d, at), value_length = Get16(d, at + 2), type = Get16(d, at + 4);
        // A length under 6 cannot hold the header and would never advance `at`; a block running
        // past its parent is malformed.
        if (length < 6 || at + length > end) return false;
        std::size_t block_end = at + length, p = at + 6;
        std::u16string key;
        if (!Text(&p, block_end, &key)) return false;
        // Rounds up relative to the start of `data`, which matches the writer's alignment when the
        // data start at offset 0.
        p = (p + 3) / 4 * 4;
        // Text value lengths count UTF-16 units, so the byte count doubles; binary lengths are
        // already bytes.
        std::size_t value_bytes = type == 1 ? 2 * value_length : value_length;
        if (p + value_bytes > block_end) return false;
        // The file version is the two words at offsets 8 and 12 of the fixed part, read only at
        // the root and only when the signature matches.
        if (depth == 0 && value_bytes >= kFixedSize && Get32(d, p) == kFixedSignature) {
          std::uint32_t ms = Get32(d, p + 8), ls = Get32(d, p + 12);
          *version = std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) +
                     "." + std::to_string(ls & 0xFFFF);
        }
        // String entries sit at depth 3; Translation is at depth 2, so it is not collected.
        if (depth == 3 && type == 1) {
          std::u16string value;
          std::size_t q = p;
          Text(&q, p + value_bytes, &value);
          strings->push_back({Utf8(key), Utf8(value)});
        }
        std::size_t children = (p + value_bytes + 3) / 4 * 4;
        // Recursion stops below depth 3, so any children of a string entry are ignored.
        if (depth < 3 && children < block_end && !Walk(children, block_end, depth + 1)) return false;
        at = (block_end + 3) / 4 * 4;
      }
      return true;
    }
  };
  strings->clear();
  file_version->clear();
  Walker walker{data, strings, file_version};
  // Also false when no root carries the fixed-info signature. On false, `strings` may still hold
  // entries read before the failure.
  return walker.Walk(0, data.size(), 0) && !file_version->empty();
}

}  // namespace packer
