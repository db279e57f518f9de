// Fuzz target: what list reads from the stub region of any file, and what the
// build reads from a stub and an icon file: the PE resource tree, icon groups,
// version information and .ico files. Each must refuse damage without a crash,
// a read out of bounds or an allocation beyond the input; a resource tree that
// reads must also write back and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "packer/icon_file.h"
#include "packer/package_face.h"
#include "packer/pe_resources.h"
#include "packer/version_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(data, data + size);
  packer::ReadPackageFace(input);

  std::vector<packer::Resource> resources;
  std::string error;
  if (packer::ReadResources(input, &resources, &error)) {
    std::vector<std::uint8_t> image = input;
    if (packer::WriteResources(&image, resources, 34304, &error)) {
      std::vector<packer::Resource> again;
      if (!packer::ReadResources(image, &again, &error) || again.size() != resources.size()) __builtin_trap();
    }
  }

  std::vector<packer::IconImage> icon;
  if (packer::ReadIconFile(input, &icon, &error))
    for (const packer::IconImage& image : icon) {
      packer::IconImage png;
      packer::ConvertToPng(image, &png);
    }
  packer::ReadGroupIcon(input, &icon);
  std::vector<std::pair<std::string, std::string>> strings;
  std::string version;
  packer::ReadVersionResource(input, &strings, &version);
  return 0;
}
