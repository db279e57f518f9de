#include "packer/pe/package_face.h"

#include <algorithm>

#include "packer/pe/pe_resources.h"
#include "packer/pe/version_info.h"

namespace packer {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr unsigned kLargestFittingSide = 48;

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

std::size_t IconBytes(const std::vector<IconImage>& icon) {
  std::size_t n = 0;
  for (const IconImage& image : icon) n += image.data.size();
  return n;
}

}  // namespace

bool ApplyPackageFace(Bytes* stub, const std::vector<IconImage>& icon, const Bytes& version, std::size_t limit,
                      std::vector<std::string>* warnings, std::string* error) {
  std::vector<Resource> base;
  if (!ReadResources(*stub, &base, error)) return false;
  std::size_t room = ResourceRoom(*stub, limit, error);
  if (room == 0) return false;
  if (!version.empty()) base = WithVersion(base, version);
  if (icon.empty()) return WriteResources(stub, base, limit, error);

  // The ways to fit, in order: as given; without the images above 48x48 (when
  // some remain); then with the bitmaps stored as PNG, largest first, one more
  // at a time (the small ones stay bitmaps for Windows before Vista as long as
  // they can).
  std::vector<IconImage> small;
  for (const IconImage& image : icon)
    if (image.width <= kLargestFittingSide && image.height <= kLargestFittingSide) small.push_back(image);
  std::vector<std::vector<IconImage>> tries = {icon};
  if (!small.empty() && small.size() < icon.size()) tries.push_back(small);
  const std::vector<IconImage> kept = small.empty() ? icon : small;
  std::vector<std::size_t> order(kept.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return kept[a].width * kept[a].height > kept[b].width * kept[b].height;
  });
  std::vector<IconImage> compact = kept;
  std::size_t first_converted = tries.size();
  for (std::size_t i : order) {
    IconImage png;
    if (!ConvertToPng(kept[i], &png) || png.data.size() >= kept[i].data.size()) continue;
    compact[i] = std::move(png);
    tries.push_back(compact);
  }
  for (std::size_t t = 0; t < tries.size(); ++t) {
    const std::vector<IconImage>& images = tries[t];
    if (ResourceSectionSize(WithIcon(base, images)) > room) continue;
    if (images.size() < icon.size()) {
      std::vector<IconImage> dropped;
      for (const IconImage& image : icon)
        if (image.width > kLargestFittingSide || image.height > kLargestFittingSide) dropped.push_back(image);
      warnings->push_back("--icon: left out the image" + std::string(dropped.size() == 1 ? " " : "s ") +
                          DescribeIcon(dropped) + ", for which the stub has no room; kept " + DescribeIcon(images));
    }
    if (t >= first_converted) {
      std::vector<IconImage> as_png;
      for (const IconImage& image : images)
        if (image.png) as_png.push_back(image);
      warnings->push_back("--icon: stored the image" + std::string(as_png.size() == 1 ? " " : "s ") +
                          DescribeIcon(as_png) + " as PNG to fit (" + std::to_string(IconBytes(images)) +
                          " bytes of images instead of " + std::to_string(IconBytes(kept)) +
                          "); Windows Vista and later show them");
    }
    return WriteResources(stub, WithIcon(base, images), limit, error);
  }
  // The room for the images themselves: what the section takes with as many
  // images holding no data (their directory and group entries), less the up to
  // 7 bytes that align each image's data to 8. Images of that many bytes in all
  // always fit.
  std::vector<IconImage> empty = kept;
  for (IconImage& image : empty) image.data.clear();
  std::size_t others = ResourceSectionSize(WithIcon(base, empty)) + 7 * empty.size();
  *error = "--icon: the icon does not fit: its images take " + std::to_string(IconBytes(compact)) +
           " bytes at the least (" + DescribeIcon(kept) + "), and the stub has room for " +
           std::to_string(room > others ? room - others : 0) +
           " bytes of icon images beside its other resources (icon images up to 48x48 in 32-bit colour fit)";
  return false;
}

PackageFace ReadPackageFace(const Bytes& stub) {
  PackageFace face;
  std::vector<Resource> resources;
  std::string error;
  if (!ReadResources(stub, &resources, &error)) return face;
  face.readable = true;
  for (const Resource& r : resources) {
    if (r.type.named) continue;
    if (r.type.id == kResourceGroupIcon && face.icon.empty()) ReadGroupIcon(r.data, &face.icon);
    if (r.type.id == kResourceVersion && face.file_version.empty())
      ReadVersionResource(r.data, &face.strings, &face.file_version);
  }
  return face;
}

}  // namespace packer
