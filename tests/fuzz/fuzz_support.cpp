#include "fuzz/fuzz_support.h"

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/crc32.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"

namespace fuzzsupport {

using core::g_Setup;

namespace {

std::map<std::string, std::string>& Roots() {
  static std::map<std::string, std::string> roots;
  return roots;
}

// At exit every scratch folder goes, whichever target or driver made it. The
// handler is registered after the map exists, so it runs before the map is destroyed.
void RemoveRoots() {
  std::error_code ignored;
  for (const auto& root : Roots()) std::filesystem::remove_all(root.second, ignored);
}

}  // namespace

const std::string& ScratchRoot(const char* tag) {
  std::string& root = Roots()[tag];
  if (root.empty()) {
    std::string pattern = std::string("/tmp/pellmor-fuzz-") + tag + "-XXXXXX";
    root = mkdtemp(&pattern[0]);
    static const bool registered = std::atexit(RemoveRoots) == 0;
    (void)registered;
  }
  return root;
}

void ResetRun(const char* tag) {
  standin::Reset();
  standin::SetDriveRoot('C', ScratchRoot(tag));
  platform::Free(g_Setup.CrcTable);
  std::memset(static_cast<void*>(&g_Setup), 0, sizeof g_Setup);
  g_Setup.CrcTable = static_cast<std::uint32_t*>(platform::Alloc(core::kCrcTableEntries * sizeof(std::uint32_t)));
  core::BuildCrcTable();
}

void EndRun() {
  platform::Free(g_Setup.CrcTable);
  std::memset(static_cast<void*>(&g_Setup), 0, sizeof g_Setup);
}

void WriteDriveFile(const char* tag, const char* name, const std::uint8_t* data, std::size_t size,
                    std::size_t prefix) {
  std::ofstream out(ScratchRoot(tag) + "/" + name, std::ios::binary | std::ios::trunc);
  std::string zeros(prefix, '\0');
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::string ReadDriveFile(const char* tag, const char* name) {
  std::ifstream in(ScratchRoot(tag) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace fuzzsupport
