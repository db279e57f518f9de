// A package's own version information (the VERSIONINFO resource Explorer shows
// in a file's properties): product name, company, version, description and
// copyright, given as --version-info KEY=VALUE.
//
// Format notes: VS_VERSIONINFO is a tree of blocks, each wLength (the block's
// bytes, its children included), wValueLength (bytes for binary values, WCHARs
// for text), wType (0 binary, 1 text), a NUL-terminated UTF-16 key, padding to
// 4 bytes, the value, padding, the children. The root's value is
// VS_FIXEDFILEINFO (52 bytes, signature FEEF04BD) with the file and product
// versions as four 16-bit numbers; "StringFileInfo" holds one string table per
// language and code page ("000004b0": neutral, UTF-16), "VarFileInfo" the
// "Translation" that points at it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace packer {

struct VersionInfo {
  std::string product;      // ProductName
  std::string company;      // CompanyName
  std::string version;      // "1.2.3": FileVersion and ProductVersion, text and numbers
  std::string description;  // FileDescription
  std::string copyright;    // LegalCopyright
  bool given() const {
    return !product.empty() || !company.empty() || !version.empty() || !description.empty() || !copyright.empty();
  }
};

// The keys --version-info takes: product, company, version, description, copyright.
const std::vector<std::string>& VersionInfoKeys();

// Sets one field from "KEY=VALUE" (UTF-8); false with `error` for an unknown
// key (with the nearest one), a missing '=', an empty value, a control
// character, or a version that is not one to four numbers of at most 65535
// separated by dots.
bool SetVersionField(VersionInfo* info, const std::string& key_value, std::string* error);

// The VS_VERSIONINFO resource data; `file_name` becomes OriginalFilename.
std::vector<std::uint8_t> VersionResource(const VersionInfo& info, const std::string& file_name);

// The strings and the file version of VS_VERSIONINFO data, for list: pairs of
// key and value (UTF-8) in the order stored, and "1.2.3.0". False when the data
// are malformed.
bool ReadVersionResource(const std::vector<std::uint8_t>& data, std::vector<std::pair<std::string, std::string>>* strings,
                         std::string* file_version);

}  // namespace packer
