// The resources of a PE image (PE32 or PE32+): read as a list from the tree
// the image's resource directory names, and written as a new tree for the
// package section (package_section.h), so that a package shows its product's
// icon and version information instead of the stub's.
//
// Format notes (PE/COFF): the resource data directory (optional header, entry
// 2) gives the RVA of the tree's root: three levels (type, name, language) of
// IMAGE_RESOURCE_DIRECTORY tables (16 bytes, then 8-byte entries: named
// entries first, sorted by name, then numbered ones in ascending order; an
// entry with the top bit of its name set names a counted UTF-16 string, one
// with the top bit of its offset set leads to a subdirectory), and data
// entries (16 bytes: the RVA and size of the data, a code page). Offsets
// inside the tree count from its root; data are addressed by RVA. Linkers put
// the root at the start of a section of its own (.rsrc); the loader and every
// reader go by the data directory alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/pe/pe_layout.h"

namespace packer {

// A resource type or name: a number, or a string (UTF-16, as stored).
struct ResourceKey {
  bool named = false;
  std::uint16_t id = 0;
  std::u16string name;
};

struct Resource {
  ResourceKey type;
  ResourceKey name;
  std::uint16_t language = 0;
  std::uint32_t codepage = 0;
  ImageBytes data;
};

constexpr std::uint16_t kResourceIcon = 3;        // RT_ICON: one image
constexpr std::uint16_t kResourceGroupIcon = 14;  // RT_GROUP_ICON: the directory of an icon's images
constexpr std::uint16_t kResourceVersion = 16;    // RT_VERSION: VS_VERSIONINFO

// Reads every resource of the image (its headers and the sections that hold
// the tree and the data; sections behind those may be cut off); false with
// `error` when it is no PE image or its resource tree is damaged.
bool ReadResources(const ImageBytes& image, std::vector<Resource>* resources, std::string* error);

// The tree of `resources` as it is stored at `rva`: every directory (root,
// then each type's, then each name's), the data entries, the name strings,
// then the data, each on an 8-byte boundary (the data entries' RVAs count
// from `rva`).
ImageBytes ResourceTree(const std::vector<Resource>& resources, std::uint32_t rva);

}  // namespace packer
