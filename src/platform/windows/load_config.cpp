// The image's load-configuration directory. Its one setting that matters here is
// DependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32: the libraries that the
// loader maps for the image's imports (and for their imports in turn) are then
// looked for in the system directory only, never beside the downloaded package,
// where a planted version.dll or cryptbase.dll would otherwise be found before
// the process runs its first instruction (SetDefaultDllDirectories comes too
// late for those). Windows 10 1607 and later honour the field; earlier systems
// read the structure and ignore it.
//
// Format notes: the structure is IMAGE_LOAD_CONFIG_DIRECTORY32/64 in its classic
// form (72 bytes for PE32, 112 for PE32+, up to SEHandlerCount), whose Size field
// and data directory entry give that size; the field mingw's headers call
// Reserved1 (after CSDVersion) is DependentLoadFlags. No security cookie, no
// safe exception handler table: the stub has neither. The linker does not fill
// the data directory entry itself: cmake/set_load_config.py writes it after the
// link from the link map, and tests/gate/check_stub.sh reads it back.
#include "platform/win32.h"

static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY) == (sizeof(void*) == 8 ? 112 : 72),
              "the classic load-configuration directory");

namespace {
constexpr IMAGE_LOAD_CONFIG_DIRECTORY MakeLoadConfig() {
  IMAGE_LOAD_CONFIG_DIRECTORY config{};
  config.Size = sizeof config;
  config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;  // DependentLoadFlags
  return config;
}
}  // namespace

// The name the Microsoft toolchain's linker looks for; kept by the link option
// -u (cmake/stub_windows.cmake), since nothing in the code refers to it. A
// constant, so it is in the image as built: the stub runs no initialisers.
extern "C" constexpr IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = MakeLoadConfig();
