// The run's log. A line is formatted in the ANSI code page (the installer's
// texts and paths are ANSI), then goes ANSI -> UTF-16 -> UTF-8 into the file.
#include "core/run_log.h"

#include <stdarg.h>

#include "core/setup_state.h"
#include "platform/memory.h"

namespace core {
namespace {

// "Pellmor-YYYYMMDD-HHMMSS.log" and its NUL.
constexpr u32 kLogNameSize = 28;
// One line's block: wvsprintfA's 1024 characters, CR LF and the NUL; the line in
// UTF-16; the line in UTF-8 (three bytes for each UTF-16 unit at most).
constexpr u32 kLineChars = 1024 + 3;
constexpr u32 kWideOffset = kLineChars + 1;  // even: the UTF-16 part is aligned
constexpr u32 kUtf8Offset = kWideOffset + 2 * kLineChars;
constexpr u32 kLineBlockSize = kUtf8Offset + 3 * kLineChars;

// The exit codes the installer gives itself, and their meanings in the same
// order, each ended by a NUL; any other code is the engine's own.
constexpr u16 kExitCodes[] = {kExitDone, kExitUserLeft, kExitFailed, kExitNeedAdmin, kExitBadCommandLine,
                              kExitDiskFull};
constexpr char kMeanings[] =
    "done\0cancelled before setup ran\0failed\0administrator rights required\0invalid command line\0disk "
    "full\0the setup engine's own code";

const char* Meaning(u32 code) {
  const char* meaning = kMeanings;
  for (u16 known : kExitCodes) {
    if (code == known) break;
    while (*meaning++ != '\0') {
    }
  }
  return meaning;
}

}  // namespace

void OpenLog() {
  if (!g_Setup.Args.Log) return;
  const WCHAR* path = g_Setup.Args.LogFile;
  DWORD disposition = CREATE_ALWAYS;
  WCHAR name[MAX_PATH + kLogNameSize];
  if (!path) {
    DWORD n = GetTempPathW(MAX_PATH + 1, name);
    if (n == 0 || n > MAX_PATH) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[kLogNameSize + 16];  // room for six numbers of five digits
    wsprintfA(stamp, "Pellmor-%04u%02u%02u-%02u%02u%02u.log", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
              now.wSecond);
    for (u32 i = 0; i < kLogNameSize; ++i) name[n + i] = static_cast<WCHAR>(stamp[i]);
    path = name;
    disposition = CREATE_NEW;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  g_Setup.LogFile = file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void Log(const char* format, ...) {
  if (!g_Setup.LogFile) return;
  auto* block = static_cast<char*>(platform::Alloc(kLineBlockSize));
  if (!block) return;
  va_list arguments;
  va_start(arguments, format);
  int n = wvsprintfA(block, format, arguments);
  va_end(arguments);
  block[n] = '\r';
  block[n + 1] = '\n';
  auto* wide = reinterpret_cast<WCHAR*>(block + kWideOffset);
  n = MultiByteToWideChar(CP_ACP, 0, block, n + 2, wide, kLineChars);
  n = WideCharToMultiByte(CP_UTF8, 0, wide, n, block + kUtf8Offset, 3 * kLineChars, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(g_Setup.LogFile, block + kUtf8Offset, static_cast<DWORD>(n), &written, nullptr);
  platform::Free(block);
}

void LogExitCode(u32 code) {
  Log("exit code %u: %s", code, Meaning(code));
  CloseHandle(g_Setup.LogFile);  // null when there is none: the call just fails
  g_Setup.LogFile = nullptr;
}

}  // namespace core
