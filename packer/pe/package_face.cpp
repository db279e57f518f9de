#include "packer/pe/package_face.h"

#include "packer/zip/package_writer.h"
#include "packer/pe/pe_layout.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/version_info.h"

namespace packer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The stub's resources with the icon images and group replaced: the group keeps
// the stub's number (or name) and language, the images are numbered from 1.
std::vector<Resource> WithIcon(const std::vector<Resource>& base, const std::vector<IconImage>& icon) {
  std::vector<Resource> out;
  Resource group;
  group.type.id = kResourceGroupIcon;
  group.name.id = 1;
  bool group_seen = false;
  std::uint16_t language = 0;
  for (const Resource& r : base) {
    bool is_icon = !r.type.named && r.type.id == kResourceIcon;
    bool is_group = !r.type.named && r.type.id == kResourceGroupIcon;
    if (is_group && !group_seen) {
      group = r;
      group_seen = true;
    }
    if (is_icon && !group_seen) language = r.language;
    if (!is_icon && !is_group) out.push_back(r);
  }
  if (group_seen) language = group.language;
  group.data = GroupIconData(icon, 1);
  out.push_back(group);
  for (std::size_t i = 0; i < icon.size(); ++i) {
    Resource image;
    image.type.id = kResourceIcon;
    image.name.id = static_cast<std::uint16_t>(i + 1);
    image.language = language;
    image.data = icon[i].data;
    out.push_back(image);
  }
  return out;
}

std::vector<Resource> WithVersion(std::vector<Resource> resources, const Bytes& version) {
  for (Resource& r : resources)
    if (!r.type.named && r.type.id == kResourceVersion) {
      r.data = version;
      return resources;
    }
  Resource r;
  r.type.id = kResourceVersion;
  r.name.id = 1;
  r.data = version;
  resources.push_back(r);
  return resources;
}

}  // namespace

bool FaceResources(const Bytes& stub, const std::vector<IconImage>& icon, const Bytes& version,
                   std::vector<Resource>* resources, std::string* error) {
  std::vector<Resource> base;
  if (!ReadResources(stub, &base, error)) return false;
  if (!version.empty()) base = WithVersion(std::move(base), version);
  if (!icon.empty()) base = WithIcon(base, icon);
  *resources = std::move(base);
  return true;
}

PackageFace ReadPackageFace(const Bytes& image) {
  PackageFace face;
  std::vector<Resource> resources;
  std::string error;
  if (!ReadResources(image, &resources, &error)) return face;
  face.readable = true;
  PeLayout layout;
  if (ParsePeLayout(image, false, &layout, &error)) {
    std::uint32_t root = PeGet32(image, layout.DirectoryOffset(kResourceDirectory));
    for (const PeSection& s : layout.sections)
      if (s.raw_offset == kStubSize && root >= s.rva && root - s.rva < s.raw_size) face.section_size = s.raw_size;
  }
  for (const Resource& r : resources) {
    if (r.type.named) continue;
    if (r.type.id == kResourceGroupIcon && face.icon.empty()) ReadGroupIcon(r.data, &face.icon);
    if (r.type.id == kResourceVersion && face.file_version.empty())
      ReadVersionResource(r.data, &face.strings, &face.file_version);
  }
  return face;
}

}  // namespace packer
