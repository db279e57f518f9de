// Fuzz target: what list reads from the stub region of any file, and what the
// build reads from a stub and an icon file: the PE resource tree, icon groups,
// version information and .ico files. Each must refuse damage without a crash,
// a read out of bounds or an allocation beyond the input; a resource tree that
// reads must also write back and read again.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "packer/pe/icon_file.h"
#include "packer/pe/package_face.h"
#include "packer/pe/pe_resources.h"
#include "packer/pe/version_info.h"

namespace {

// libdeflate's allocations for the PNG conversion, one kept for the next: a
// compressor of the highest level is megabytes, and a fresh one in every run
// cost more in page faults than the run itself. (libdeflate is not code under
// test; its blocks still come from the sanitized malloc.)
constexpr std::size_t kSizePrefix = 16;  // keeps the block 16-byte aligned
void* kept = nullptr;

void* KeepingAlloc(std::size_t size) {
  if (kept) {
    std::size_t kept_size;
    std::memcpy(&kept_size, kept, sizeof kept_size);
    if (kept_size == size) {
      void* block = kept;
      kept = nullptr;
      return static_cast<char*>(block) + kSizePrefix;
    }
  }
  void* block = std::malloc(size + kSizePrefix);
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return static_cast<char*>(block) + kSizePrefix;
}

void KeepingFree(void* pointer) {
  if (!pointer) return;
  std::free(kept);
  kept = static_cast<char*>(pointer) - kSizePrefix;
}

const bool kAllocatorSet = (libdeflate_set_memory_allocator(KeepingAlloc, KeepingFree), true);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kAllocatorSet;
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
