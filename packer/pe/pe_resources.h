// The resources of the installer stub's image (a PE32 or PE32+ program): read
// as a list, and written back as a new .rsrc section, so that a package shows
// its product's icon and version information instead of the stub's.
//
// Format notes (PE/COFF): the resource data directory (optional header, entry
// 2) points at the .rsrc section: a tree of three levels (type, name, language)
// of IMAGE_RESOURCE_DIRECTORY tables (16 bytes, then 8-byte entries: named
// entries first, sorted by name, then numbered ones in ascending order; an entry
// with the top bit of its name set names a counted UTF-16 string, one with the
// top bit of its offset set leads to a subdirectory), and data entries (16 bytes:
// the RVA and size of the data, a code page). Offsets inside the tree count from
// the section's start; data is addressed by RVA.
//
// The new section replaces the old one at the same RVA and file offset and may
// be longer: the sections behind it may only be .reloc, which nothing but the
// data directory addresses, and it moves up by the growth. The image must end
// within `limit` bytes (the stub size: the package header follows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

using ImageBytes = std::vector<std::uint8_t>;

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

// Reads every resource of the image; false with `error` when it is no PE image
// or its resource tree is damaged.
bool ReadResources(const ImageBytes& image, std::vector<Resource>* resources, std::string* error);

// How many bytes the resources would take as a .rsrc section (unaligned).
std::size_t ResourceSectionSize(const std::vector<Resource>& resources);

// The most bytes a .rsrc section may take in this image so that the image
// (with its .reloc behind it) ends within `limit` bytes. 0 when the image's
// layout does not allow the section to grow (see above).
std::size_t ResourceRoom(const ImageBytes& image, std::size_t limit, std::string* error);

// Writes `resources` as the image's .rsrc section, moving .reloc up and
// updating the section table, the data directories, the image size and the
// checksum. False with `error` (and the image unchanged) when it does not fit
// within `limit` bytes.
bool WriteResources(ImageBytes* image, const std::vector<Resource>& resources, std::size_t limit,
                    std::string* error);

}  // namespace packer
