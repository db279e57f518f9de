// The package's own face: the icon Explorer shows for it and the version
// information of its properties, written into the stub's resources in place of
// the stub's own (the rest of the stub is untouched, and it stays within the
// stub size).
//
// The room: the stub's .rsrc section may grow into the padding up to the stub
// size, behind which the package header stands. What it takes besides the icon
// and version information (the dialogs, the manifest) is fixed, so the room
// for them is what the stub leaves. Icon images larger than 48x48 are left out
// when the rest fits without them, and 32-bit bitmaps are stored as PNG when
// only that makes them fit (Windows Vista and later show PNG icon images);
// what still does not fit is refused, with the room in the message.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "packer/pe/icon_file.h"

namespace packer {

// Writes the icon (when `icon` is not empty) and the version resource (when
// `version` is not empty) into `stub`. `warnings` receives what was left out or
// converted to fit. False with `error` when the stub cannot be changed or the
// face does not fit within `limit` bytes.
bool ApplyPackageFace(std::vector<std::uint8_t>* stub, const std::vector<IconImage>& icon,
                      const std::vector<std::uint8_t>& version, std::size_t limit, std::vector<std::string>* warnings,
                      std::string* error);

// What a stub image shows: its icon's images and its version strings.
struct PackageFace {
  bool readable = false;  // the image is a PE program with resources
  std::vector<IconImage> icon;  // of the first icon group (sizes and depths only)
  std::string file_version;     // "1.2.3.0"; empty without version information
  std::vector<std::pair<std::string, std::string>> strings;  // ProductName, CompanyName, ...
};

PackageFace ReadPackageFace(const std::vector<std::uint8_t>& stub);

}  // namespace packer
