// The one SetupState instance. Zero-initialised storage: costs no file bytes.
#include "core/setup_state.h"

#include "core/messages.h"
#include "core/path_utils.h"
#include "platform/memory.h"

namespace core {

SetupState g_Setup;

void ReleaseSetupState() {
  platform::Free(g_Setup.CrcTable);
  platform::Free(g_Setup.InfName);
  platform::Free(g_Setup.Title);
  platform::Free(g_Setup.InfoText);
  // WelcomeText may point at the built-in default, which was never allocated, so only a different
  // pointer is freed.
  if (g_Setup.WelcomeText != core::kDefaultWelcomeText) platform::Free(const_cast<char*>(g_Setup.WelcomeText));
  platform::Free(g_Setup.LicenceText);
  platform::Free(g_Setup.Args.Copy);
  core::ReleasePaths(&g_Setup.ExtractedFiles);
  core::ReleasePaths(&g_Setup.CreatedDirs);
  // The own-table points into both lists, so it is dropped together with them.
  core::ForgetOwn();
  for (u32 i = 0; i < g_Setup.HeldDepth; ++i) CloseHandle(g_Setup.HeldFolders[i]);
  if (g_Setup.InfPin) CloseHandle(g_Setup.InfPin);
  // Zeroing comes last and restores the fresh-process state: a later run starts with null
  // pointers, zero counts and no log handle.
  platform::FillBytes(&g_Setup, 0, sizeof g_Setup);
}

void NoteFailedWrite() {
  DWORD error = GetLastError();
  if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) g_Setup.ExitCode = kExitDiskFull;
}

}  // namespace core
