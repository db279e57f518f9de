// Fuzz target: the package reader. The input is everything behind the stub image
// (header, texts, archive, tail); ReadPackageHeader with its integrity and
// privilege checks must end or refuse without a crash, a leak or an allocation
// larger than the file. The last input byte's low bit chooses whether the person
// is an administrator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/setup_state.h"
#include "fuzz/fuzz_support.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "startup/package_header.h"

namespace {

constexpr std::size_t kStub = 34304;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using core::g_Setup;
  fuzzsupport::ResetRun();
  standin::SetTokenGroups({{{5, 32, size % 2 ? 544u : 545u}, SE_GROUP_ENABLED}});
  fuzzsupport::WriteDriveFile("Setup.exe", data, size, kStub);
  g_Setup.InfName = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
  g_Setup.Title = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
  g_Setup.InfName[0] = g_Setup.Title[0] = '\0';
  g_Setup.PackageFile = CreateFileA("C:\\Setup.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ended = false;
  standin::ResetHeapPeak();
  long long before = standin::HeapInUse();
  try {
    startup::ReadPackageHeader();
  } catch (const standin::ProcessExit& exit) {
    if (exit.code != core::kExitFailed) std::abort();  // the integrity check fails the run
    ended = true;
  }
  // Nothing larger than the file (plus the fixed buffers) was ever allocated.
  if (standin::HeapPeak() - before > static_cast<long long>(size) + 70000) std::abort();
  if (!ended) CloseHandle(g_Setup.PackageFile);
  platform::Free(g_Setup.InfName);
  platform::Free(g_Setup.Title);
  platform::Free(g_Setup.InfoText);
  if (g_Setup.WelcomeText != core::kDefaultWelcomeText) platform::Free(const_cast<char*>(g_Setup.WelcomeText));
  platform::Free(g_Setup.LicenceText);
  if (standin::HeapInUse() != before - 2 * static_cast<long long>(core::kHeaderTextSize)) std::abort();
  fuzzsupport::EndRun();
  return 0;
}
