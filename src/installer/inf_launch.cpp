// The INF installer launch: INF path, engine choice, command line, child process
// and wait. The engine is "RunDll32.exe SetupApi.dll" (or "RunDll.exe SetupX.dll"
// where the system directory holds SetupX.dll and the Windows directory holds
// RunDll.exe) with the entry InstallHinfSection, section DefaultInstall, mode 132;
// only its start, its end and its exit code count. A package flagged for the
// native engine gets the 64-bit RunDll32.exe under WoW64, with the same command line.
#include "installer/inf_launch.h"

#include "core/kernel_proc.h"
#include "core/messages.h"
#include "core/package_format.h"
#include "core/path_utils.h"
#include "core/problem_box.h"
#include "core/run_log.h"
#include "platform/memory.h"
#include "platform/win32.h"

namespace installer {
namespace {

using core::g_Setup;

constexpr DWORD kLaunchFailed = 0xFFFFFFFFu;  // exit code -1, and the value for every failure
constexpr DWORD kEngineFlags = CREATE_NEW_CONSOLE | HIGH_PRIORITY_CLASS;  // 0x90
static_assert(kEngineFlags == 0x90, "the engine's creation flags");

// Appends `count` bytes of `text` at out[*used], keeping room for a NUL.
// False, unchanged, when they would not fit `capacity`.
bool Append(char* out, u32 capacity, u32* used, const char* text, u32 count) {
  if (count >= capacity - *used) return false;
  platform::CopyBytes(out + *used, text, count);
  *used += count;
  out[*used] = '\0';
  return true;
}

bool AppendText(char* out, u32 capacity, u32* used, const char* text) {
  return Append(out, capacity, used, text, core::PCharLength(text));
}

// Writes `directory` and `file` into `path` (kEngineProgramSize bytes) and tells
// whether that file exists. An unknown (empty) directory holds nothing.
bool FileIn(char* path, const char* directory, const char* file) {
  u32 used = 0;
  path[0] = '\0';
  if (directory[0] == '\0') return false;
  return AppendText(path, kEngineProgramSize, &used, directory) &&
         AppendText(path, kEngineProgramSize, &used, file) && core::PathExists(path);
}

// The Windows 9x engine can start only where SetupX.dll is in the system directory
// and RunDll.exe in the Windows directory, its home on that line of Windows. True,
// with RunDll.exe's full path in `program`, when both are there. Checking SetupX.dll
// alone would pick an engine that cannot start wherever a system directory carries
// a stray setupx.dll: 32-bit processes under Wine see one in syswow64, and no
// RunDll.exe exists there.
bool RunDllEngineReady(char* program) {
  char windows_dir[kWindowsDirSize];
  UINT length = GetWindowsDirectoryA(windows_dir, kWindowsDirSize - 1);
  if (length == 0 || length >= kWindowsDirSize - 1) return false;
  return FileIn(program, g_Setup.SystemDir, kSetupXProbe) && FileIn(program, windows_dir, kRunDllProgram);
}

// True when this process runs under WoW64 (32-bit code on 64-bit Windows).
// IsWow64Process2 (Windows 10 1709 and later) knows x86 code on ARM64 too, which
// IsWow64Process denies; older systems have only the latter, the oldest neither.
bool UnderWow64() {
  using Wow64Process2Fn = BOOL(WINAPI*)(HANDLE, WORD*, WORD*);
  using Wow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  HANDLE self = platform::CurrentProcess();
  if (auto query2 = core::KernelFunction<Wow64Process2Fn>("IsWow64Process2")) {
    WORD process_machine = IMAGE_FILE_MACHINE_UNKNOWN, native_machine = 0;
    return query2(self, &process_machine, &native_machine) && process_machine != IMAGE_FILE_MACHINE_UNKNOWN;
  }
  BOOL wow64 = FALSE;
  auto query = core::KernelFunction<Wow64ProcessFn>("IsWow64Process");
  return query && query(self, &wow64) && wow64;
}

// The native engine's full path, <Windows>\Sysnative\RunDll32.exe, in `program`.
// The Windows directory is the system directory's parent on
// every system that has WoW64, whichever name (System32, or SysWOW64 as Wine
// reports it to 32-bit code) the system directory carries.
bool NativeEngine(char* program) {
  core::PathDirectory(g_Setup.SystemDir, program, kWindowsDirSize);
  u32 used = core::PCharLength(program);
  return AppendText(program, kEngineProgramSize, &used, kNativeRunDll32Program);
}

// The engine's program by its full path, and its command line. Naming the program
// keeps CreateProcessA from searching for "RunDll32.exe" in the folder the package
// was started from and in the working directory, where anyone who can place a file
// could put a program of that name; the command line text stays as the engine
// expects it. False when either does not fit, or when the system directory is
// unknown.
bool ComposeEngine(const char* inf_path, char* program, char* command_line) {
  u32 program_used = 0, line_used = 0;
  command_line[0] = '\0';
  program[0] = '\0';
  if (g_Setup.SystemDir[0] == '\0') return false;
  bool rundll = false;
  if ((g_Setup.PackageFlags & core::kFlagNativeEngine) && UnderWow64()) {
    // The package wants the native engine: never the 32-bit one in its place,
    // which would install into SysWOW64 and the 32-bit registry view.
    if (!NativeEngine(program)) return false;
  } else {
    rundll = RunDllEngineReady(program);
    if (!rundll) {
      program[0] = '\0';
      if (!AppendText(program, kEngineProgramSize, &program_used, g_Setup.SystemDir) ||
          !AppendText(program, kEngineProgramSize, &program_used, kRunDll32Program))
        return false;
    }
  }
  return AppendText(command_line, kCommandLineSize, &line_used, rundll ? kRunDllEngine : kRunDll32Engine) &&
         AppendText(command_line, kCommandLineSize, &line_used, kEngineEntry) &&
         AppendText(command_line, kCommandLineSize, &line_used, inf_path);
}

// Starts the engine in the current directory (WorkDir), inheriting handles and
// the environment, and waits for its end without a time limit. Returns its exit
// code, or kLaunchFailed when it cannot start or its end or code cannot be had.
DWORD RunEngine(const char* program, char* command_line) {
  STARTUPINFOA startup_info;  // 68 bytes on 32-bit Windows: size, flags and show state set
  platform::FillBytes(&startup_info, 0, sizeof startup_info);
  startup_info.cb = sizeof startup_info;
  startup_info.dwFlags = STARTF_USESHOWWINDOW;
  startup_info.wShowWindow = SW_SHOWDEFAULT;
  PROCESS_INFORMATION process;
  platform::FillBytes(&process, 0, sizeof process);
  if (!CreateProcessA(program, command_line, nullptr, nullptr, TRUE, kEngineFlags, nullptr, nullptr, &startup_info,
                      &process))
    return kLaunchFailed;
  DWORD code = kLaunchFailed;
  if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_FAILED || !GetExitCodeProcess(process.hProcess, &code))
    code = kLaunchFailed;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace

namespace {

// The INF field expanded into `path` as BuildInfPath does, without the short
// form; `*used` is its length. False, with `path` empty, when it would not fit.
bool ExpandInfField(char* path, u32 capacity, u32* used) {
  *used = 0;
  if (capacity == 0) return false;
  path[0] = '\0';
  // WorkDir keeps the backslash. A working directory of 255 characters has no
  // room for it; the replacement below adds it all the same.
  char* work = g_Setup.WorkDir;
  core::AppendBackslash(work, core::kWorkDirSize);
  u32 work_length = core::PCharLength(work);
  bool add_backslash = work_length == 0 || work[work_length - 1] != '\\';

  const char* field = g_Setup.InfName ? g_Setup.InfName : "";
  for (u32 i = 0; field[i] != '\0' && field[i] != '|';) {
    bool fits;
    if (field[i] == '>' && field[i + 1] == '<') {
      fits = Append(path, capacity, used, work, work_length) &&
             (!add_backslash || Append(path, capacity, used, "\\", 1));
      i += 2;
    } else {
      fits = Append(path, capacity, used, field + i, 1);
      i += 1;
    }
    if (!fits) {
      path[0] = '\0';
      *used = 0;
      return false;
    }
  }
  return true;
}

}  // namespace

bool BuildInfPath(char* path, u32 capacity) {
  u32 used = 0;
  if (!ExpandInfField(path, capacity, &used)) return false;
  // The short form replaces the path only when it fits in the path's own length
  // (so only when it is shorter); a failed call leaves the long form.
  GetShortPathNameA(path, path, used);
  return true;
}

bool CheckInfExtracted() {
  char inf_path[kInfPathSize];
  u32 used = 0;
  bool expanded = ExpandInfField(inf_path, sizeof inf_path, &used);
  core::StripBackslash(g_Setup.WorkDir);
  // A path that does not fit is the launch's own failure, with its own message.
  if (!expanded || core::FindPath(&g_Setup.ExtractedFiles, core::SlashesToBackslashes(inf_path)) >= 0) return true;
  core::ShowProblem(core::kTextInfMissing, inf_path, core::kCaptionError);
  return false;
}

u32 LaunchInfInstaller() {
  char inf_path[kInfPathSize];
  char program[kEngineProgramSize];
  char command_line[kCommandLineSize];
  bool ready = BuildInfPath(inf_path, sizeof inf_path) && ComposeEngine(inf_path, program, command_line);
  if (ready && g_Setup.Args.NoRestart) {
    // The entry text ends in "132 " right before the INF path: mode 128 instead.
    char* mode = command_line + core::PCharLength(command_line) - core::PCharLength(inf_path) - 4;
    mode[1] = '2';
    mode[2] = '8';
  }
  core::Log("setup engine: %s, command line: %s", program, command_line);

  // The engine starts in the working directory and nowhere else: if it cannot be
  // entered, the launch fails like a start failure.
  core::StripBackslash(g_Setup.WorkDir);
  DWORD code = kLaunchFailed;
  if (ready && SetCurrentDirectoryA(g_Setup.WorkDir)) code = RunEngine(program, command_line);
  core::Log("setup engine exit code: %u", code);
  if (code == kLaunchFailed) core::ShowBox(core::kTextCannotInstall, core::kCaptionError);
  SetCurrentDirectoryA(g_Setup.StartDir);
  return code == kLaunchFailed ? core::kExitFailed : code;
}

}  // namespace installer
