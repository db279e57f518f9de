// The program's run from process start to exit, and the preparation before the
// main dialog: built-in notice, the three directories, the package header.
#include "startup/prepare_setup.h"

#include "archive/work_folder.h"
#include "core/crc32.h"
#include "core/messages.h"
#include "core/path_utils.h"
#include "core/problem_box.h"
#include "core/run_log.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/win32.h"
#include "startup/ansi_path.h"
#include "startup/builtin_notice.h"
#include "startup/hardening.h"
#include "startup/command_line.h"
#include "startup/package_header.h"
#include "startup/privilege.h"
#include "startup/scramble.h"
#include "ui/main_dialog.h"

namespace startup {

using core::g_Setup;
namespace {

constexpr char kMainDialog[] = "DLG_Main";
// The package path: the system's longest path (32767 characters and the NUL), in
// a heap block with room for the "\\?\UNC" prefix in front of it.
constexpr u32 kLongPathChars = 32768;
constexpr u32 kLongPrefixRoom = 8;
static_assert(core::kTempPathCapacity + core::kLongestWorkFolderName == core::kWorkDirSize,
              "WorkDir holds the longest name");

void Fail(const char* text) {
  core::ShowBox(text, core::kCaptionError);
  g_Setup.ExitCode = core::kExitFailed;
}

// The current directory, to return to after the setup engine. One the ANSI side
// cannot name is replaced by the system directory: the engine's end must leave
// the working folder in any case, or the folder could not be removed.
void ReadStartDir() {
  WCHAR current[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
  if (n > 0 && n < MAX_PATH && ToAnsiPath(current, g_Setup.StartDir, core::kStartDirSize) == AnsiForm::Fits) return;
  platform::CopyBytes(g_Setup.StartDir, g_Setup.SystemDir, core::kSystemDirSize);
}

// Paths of MAX_PATH characters and more open only in their "\\?\" form: a drive
// path gets "\\?\" in front, a UNC path \\server\share becomes
// \\?\UNC\server\share. `name` has kLongPrefixRoom characters of room before it.
WCHAR* LongForm(WCHAR* name, DWORD length) {
  if (length < MAX_PATH || (name[0] == '\\' && name[1] == '\\' && name[2] == '?')) return name;
  const char* prefix = "\\\\?\\";
  u32 count = 4;
  if (name[0] == '\\' && name[1] == '\\') {
    prefix = "\\\\?\\UNC";
    count = 7;
    ++name;  // keeps one of the two backslashes
  }
  while (count > 0) *--name = static_cast<WCHAR>(prefix[--count]);
  return name;
}

// Opens the program's own file as PackageFile, by its wide path: any letters, any
// length the system allows. On failure shows "Cannot open file .." with the path
// as the code page can show it.
bool OpenPackage() {
  auto* buffer = static_cast<WCHAR*>(platform::Alloc((kLongPrefixRoom + kLongPathChars) * sizeof(WCHAR)));
  if (!buffer) return false;
  WCHAR* name = buffer + kLongPrefixRoom;
  DWORD n = GetModuleFileNameW(nullptr, name, kLongPathChars);
  if (n >= kLongPathChars) n = 0;  // cut short: names nothing
  name[n] = 0;
  core::Log("package: %S", name);
  g_Setup.PackageFile = CreateFileW(LongForm(name, n), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  bool opened = g_Setup.PackageFile != INVALID_HANDLE_VALUE;
  if (!opened) {
    // Letters the code page lacks show as its default character.
    constexpr u32 kShownSize = 3 * kLongPathChars;
    auto* shown = static_cast<char*>(platform::Alloc(kShownSize));
    if (shown) {
      if (WideCharToMultiByte(CP_ACP, 0, name, -1, shown, kShownSize, nullptr, nullptr) == 0) shown[0] = '\0';
      core::ShowBox(shown, core::kCaptionCannotOpen);
      platform::Free(shown);
    }
    g_Setup.ExitCode = core::kExitFailed;
  }
  platform::Free(buffer);
  return opened;
}

// The command line, copied into Args.Copy (the parser cuts it up in place, and
// Args points into it; it lives until RunSetup ends, or the state is released
// when the integrity check ends the program) and parsed into Args. The password
// of /PASSWORD in the code page's form becomes the current password, tried
// before any other (one that does not fit is none).
void ReadCommandLine() {
  const WCHAR* line = GetCommandLineW();
  u32 length = 0;
  while (line[length] != 0) ++length;
  auto* copy = static_cast<WCHAR*>(platform::Alloc((length + 1) * sizeof(WCHAR)));
  if (!copy) return;
  platform::CopyBytes(copy, line, (length + 1) * sizeof(WCHAR));
  ParseCommandLine(copy, &g_Setup.Args);
  g_Setup.Args.Copy = copy;
  if (g_Setup.Args.Password && WideCharToMultiByte(CP_ACP, 0, g_Setup.Args.Password, -1, g_Setup.CurrentPassword,
                                                   core::kPasswordSize, nullptr, nullptr) == 0)
    g_Setup.CurrentPassword[0] = '\0';
}

}  // namespace

namespace {

// ComputeWorkDir's work: the text of the problem when the temp path cannot
// serve, else null with WorkDir set.
const char* WorkDirProblem() {
  char* work = g_Setup.WorkDir;
  if (g_Setup.Args.ExtractFolder) {
    // The folder of /X:folder, made absolute against the current directory, in
    // an ANSI form (the short form when the code page cannot hold it, which
    // exists only for a folder that exists).
    WCHAR full[MAX_PATH];
    DWORD n = GetFullPathNameW(g_Setup.Args.ExtractFolder, MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH || ToAnsiPath(full, work, core::kWorkDirSize) != AnsiForm::Fits)
      return core::kTextExtractFolder;
    return nullptr;
  }
  WCHAR temp[MAX_PATH + 1];
  DWORD r = RunTempPath(MAX_PATH + 1, temp);
  if (r == 0 || r > MAX_PATH) return core::kTextNoTempPath;
  switch (ToAnsiPath(temp, work, core::kTempPathCapacity)) {
    case AnsiForm::Fits:
      break;
    case AnsiForm::TooLong:
      return core::kTextTempTooLong;
    case AnsiForm::Foreign:
      return core::kTextTempLetters;
  }
  core::StripBackslash(work);
  u16 n = core::PCharLength(work);
  work[n] = '\\';
  platform::CopyBytes(work + n + 1, core::kWorkFolderName, sizeof core::kWorkFolderName);
  return nullptr;
}

}  // namespace

bool ComputeWorkDir() {
  const char* problem = WorkDirProblem();
  if (problem) Fail(problem);
  return problem == nullptr;
}

bool PrepareSetup() {
  platform::CopyBytes(g_Setup.BuiltInNotice, kStoredNotice, sizeof g_Setup.BuiltInNotice);
  UnscrambleText(g_Setup.BuiltInNotice, kNoticeScrambled);
  // A system directory longer than 126 characters is not written; SystemDir stays empty.
  if (GetSystemDirectoryA(g_Setup.SystemDir, core::kSystemDirSize - 1) >= core::kSystemDirSize - 1)
    g_Setup.SystemDir[0] = '\0';
  ReadStartDir();
  g_Setup.Elevated = IsElevated();
  // The package's own messages come first, in their order: administrator rights,
  // then the integrity check (which may end the program); a temp path that
  // cannot serve is reported after them.
  const char* temp_problem = WorkDirProblem();
  bool header = ReadPackageHeader();
  if (temp_problem) Fail(temp_problem);
  return header && temp_problem == nullptr;
}

u32 RunSetup() {
  // Every way out before the main dialog takes over is a failure: the own file
  // unreadable, administrator rights missing, no memory, no dialog.
  g_Setup.ExitCode = core::kExitFailed;
  HardenProcess();
  ReadCommandLine();
  core::OpenLog();
  g_Setup.Instance = GetModuleHandleA(nullptr);
  g_Setup.InfName = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
  g_Setup.Title = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
  if (!g_Setup.InfName || !g_Setup.Title) {
    platform::Free(g_Setup.Args.Copy);
    g_Setup.Args.Copy = nullptr;
    return g_Setup.ExitCode;
  }
  g_Setup.InfName[0] = '\0';
  g_Setup.Title[0] = '\0';

  if (!AnswerCommandLine(&g_Setup.ExitCode) && OpenPackage()) {
    g_Setup.CrcTable = static_cast<u32*>(platform::Alloc(core::kCrcTableEntries * sizeof(u32)));
    if (g_Setup.CrcTable) {
      core::BuildCrcTable();
      if (PrepareSetup()) {
        if (g_Setup.Args.Ui == core::kUiQuiet)
          ui::RunWithoutWindow();
        else
          DialogBoxParamA(g_Setup.Instance, kMainDialog, nullptr, ui::MainDialogProc, 0);
      }
    }
    if (!CloseHandle(g_Setup.PackageFile)) core::ShowBox(core::kTextCannotClose, core::kCaptionError);
    g_Setup.PackageFile = nullptr;
    platform::Free(g_Setup.CrcTable);
    g_Setup.CrcTable = nullptr;
    // The working folder goes when this run made it and it is empty by now; a
    // folder of that name the run did not make is not touched, nor the folder
    // an extract-only run filled.
    archive::LetGoOfFolders();
    if (g_Setup.InfPin) CloseHandle(g_Setup.InfPin);
    g_Setup.InfPin = nullptr;
    if (g_Setup.CreatedDirs.Count > 0 && !ui::KeepsFiles())
      archive::DeleteOwn(g_Setup.CreatedDirs.Items[0], g_Setup.CreatedDirs.Ids[0]);
  }
  platform::Free(g_Setup.InfName);
  platform::Free(g_Setup.Title);
  g_Setup.InfName = nullptr;
  g_Setup.Title = nullptr;
  core::LogExitCode(g_Setup.ExitCode);
  platform::Free(g_Setup.Args.Copy);
  g_Setup.Args.Copy = nullptr;
  return g_Setup.ExitCode;
}

}  // namespace startup
