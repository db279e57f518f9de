// The package's own face: the icon Explorer shows for it and the version
// information of its properties, which take the place of the stub's own among
// the resources that the package section carries (package_section.h). Every
// image of the icon is kept as it is given, whatever its size: the section has
// room for all of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "packer/pe/icon_file.h"
#include "packer/pe/pe_resources.h"

namespace packer {

// The resources of `stub` (the stub itself, or the resource-only companion of
// a stub that has none of its own) with the icon (when `icon` is not empty)
// and the version resource (when `version` is not empty) in place of its own;
// the dialogs, the manifest and the rest stay. False with `error` when its
// resources cannot be read.
bool FaceResources(const std::vector<std::uint8_t>& stub, const std::vector<IconImage>& icon,
                   const std::vector<std::uint8_t>& version, std::vector<Resource>* resources, std::string* error);

// What an image shows: its icon's images and its version strings.
struct PackageFace {
  bool readable = false;  // the image is a PE program with resources
  std::vector<IconImage> icon;  // of the first icon group (sizes and depths only)
  std::string file_version;     // "1.2.3.0"; empty without version information
  std::vector<std::pair<std::string, std::string>> strings;  // ProductName, CompanyName, ...
  std::uint32_t section_size = 0;  // the package section's length when it holds the resources; else 0
};

// `image`: the start of a package, at least to the end of the sections that
// hold its resources (a package section reaches past the stub size).
PackageFace ReadPackageFace(const std::vector<std::uint8_t>& image);

}  // namespace packer
