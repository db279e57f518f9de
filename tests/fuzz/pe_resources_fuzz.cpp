// Fuzz target: what list reads from the start of any file, and what the build
// reads from a stub and an icon file: the PE resource tree, icon groups,
// version information and .ico files. Each must refuse damage without a crash,
// a read out of bounds or an allocation beyond the input; a resource tree that
// reads must also move into a package section (when the image takes one) and
// read back from there.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packer/pe/icon_file.h"
#include "packer/pe/package_face.h"
#include "packer/pe/package_section.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(data, data + size);
  packer::ReadPackageFace(input);

  std::vector<packer::Resource> resources;
  std::string error;
  if (packer::ReadResources(input, &resources, &error)) {
    std::vector<std::uint8_t> image = input;
    packer::PackageFields fields;
    if (packer::AddPackageSection(&image, &fields, resources, &error)) {
      packer::Bytes head;
      if (!packer::BuildPackageHead(image, fields, &head, &error)) __builtin_trap();
      std::vector<packer::Resource> again;
      if (!packer::ReadResources(head, &again, &error) || again.size() != resources.size()) __builtin_trap();
    }
  }

  std::vector<packer::IconImage> icon;
  packer::ReadIconFile(input, &icon, &error);
  packer::ReadGroupIcon(input, &icon);
  std::vector<std::pair<std::string, std::string>> strings;
  std::string version;
  packer::ReadVersionResource(input, &strings, &version);
  return 0;
}
