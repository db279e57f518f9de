#include "fuzz/fuzz_support.h"

#include <cstring>

#include "core/crc32.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"

namespace fuzzsupport {

using core::g_Setup;

namespace {

// Built on the first run and kept: every run would otherwise allocate and
// fill it again, which cost as much as a short run itself.
std::uint32_t* CrcTable() {
  static std::uint32_t* table = [] {
    g_Setup.CrcTable = static_cast<std::uint32_t*>(platform::Alloc(core::kCrcTableEntries * sizeof(std::uint32_t)));
    core::BuildCrcTable();
    return g_Setup.CrcTable;
  }();
  return table;
}

}  // namespace

void ResetRun() {
  std::uint32_t* table = CrcTable();
  standin::Reset();
  standin::RecordDesktop(false);  // the targets check files and boxes, never the desktop's log
  standin::SetMemoryDrive('C');
  CreateDirectoryA("C:\\TEMP", nullptr);
  std::memset(static_cast<void*>(&g_Setup), 0, sizeof g_Setup);
  g_Setup.CrcTable = table;
}

// The stand-in is reset here too, so that a run frees what it allocated: libFuzzer
// takes a run with more allocations than frees for a leak, runs it again and
// scans the heap, which cost more than the run itself.
void EndRun() {
  standin::Reset();
  std::memset(static_cast<void*>(&g_Setup), 0, sizeof g_Setup);
}

// Both go through one buffer kept for the process: a fresh one of the package's
// size in every run cost page faults and the allocator's bookkeeping.
void WriteDriveFile(const char* name, const std::uint8_t* data, std::size_t size, std::size_t prefix) {
  static std::string bytes;
  bytes.assign(prefix, '\0');
  bytes.append(reinterpret_cast<const char*>(data), size);
  standin::WriteMemoryFile(std::string("C:\\") + name, bytes);
}

const std::string& ReadDriveFile(const char* name) {
  static std::string bytes;
  if (!standin::ReadMemoryFile(std::string("C:\\") + name, &bytes)) bytes.clear();
  return bytes;
}

}  // namespace fuzzsupport

// AddressSanitizer holds freed blocks back (256 MiB by default) so that a use
// after free finds poisoned memory; every run then took fresh pages, and the
// page faults cost more than the run. 1 MiB still holds the blocks a run frees
// (the largest are the 64 KiB window and buffers), so a use after free within a
// run or from the one before is caught, and the blocks come back while they are
// still in the cache: the extract target takes about a fifth less time than with
// 16 MiB. Each allocation records its call stack: 4 frames name the caller and
// its caller (30 by default, and the unwinding showed in every run).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=1:malloc_context_size=4"; }
