// Handing the package's INF file to the system's INF setup engine: the INF path
// built from the header's INF field, the engine's choice and command line, the
// child process run with the working directory current, and the wait for its end.
#pragma once

#include "core/setup_state.h"
#include "platform/types.h"

namespace installer {

// The INF path buffer. Derivation: the INF field (at most 255 characters) with
// three "><" tokens grown into the longest working directory and its backslash
// (256 characters each) needs 249 + 3 * 256 = 1017 characters and the NUL; more
// tokens fit while the working directory is shorter. That is far beyond
// MAX_PATH, the longest INF path an engine can open; a longer result is
// refused, never cut.
constexpr u32 kInfPathSize = 1024;

// Engine texts. The command line is the engine text, the entry text and the INF
// path, run together. The Windows 9x engine (SetupX.dll, run by the 16-bit
// RunDll.exe that lives in the Windows directory) is chosen only where both of
// its files are present; everywhere else RunDll32.exe and SetupApi.dll from the
// system directory. A 32-bit process under 64-bit Windows or Wine sees a system
// directory that may hold a setupx.dll with no RunDll.exe anywhere.
constexpr char kSetupXProbe[] = "\\SetupX.dll";         // looked for in SystemDir
constexpr char kRunDllEngine[] = "RunDll.exe SetupX.dll";
constexpr char kRunDll32Engine[] = "RunDll32.exe SetupApi.dll";
constexpr char kRunDllProgram[] = "\\RunDll.exe";       // in the Windows directory
constexpr char kRunDll32Program[] = "\\RunDll32.exe";   // in SystemDir
// The native engine of a package whose extension record asks for it, when the
// stub runs under WoW64: "Sysnative" in the Windows directory is the alias
// through which a 32-bit process reaches the native system directory, which the
// file system redirector otherwise turns into SysWOW64 (Vista and later).
constexpr char kNativeRunDll32Program[] = "\\Sysnative\\RunDll32.exe";
constexpr char kEngineEntry[] = ",InstallHinfSection DefaultInstall 132 ";
constexpr u32 kEntryLength = sizeof kEngineEntry - 1;
static_assert(kEntryLength == 39, "the entry text ends in one blank after 132");

// The command line buffer: the longer engine text, the entry, the INF path with
// its NUL.
constexpr u32 kCommandLineSize = (sizeof kRunDll32Engine - 1) + kEntryLength + kInfPathSize;
static_assert(sizeof kRunDll32Engine >= sizeof kRunDllEngine, "the buffer is sized by the longer engine");
// The Windows directory buffer: GetWindowsDirectoryA is given 127, like SystemDir;
// a longer directory counts as unknown, and then RunDll.exe is not looked for.
constexpr u32 kWindowsDirSize = core::kSystemDirSize;
// The engine program's full path: either directory and the longest file name.
constexpr u32 kEngineProgramSize = core::kSystemDirSize + sizeof kNativeRunDll32Program;
static_assert(kWindowsDirSize <= core::kSystemDirSize && sizeof kRunDllProgram <= sizeof kNativeRunDll32Program &&
                  sizeof kRunDll32Program <= sizeof kNativeRunDll32Program,
              "the program buffer holds every engine's full path");

// The INF path from g_Setup.InfName, written into `path` (capacity bytes):
//   1. WorkDir gets a trailing backslash in place when it lacks one and has room;
//   2. the field is cut before its first '|';
//   3. every "><" becomes the text of WorkDir ending in one backslash (never
//      doubled); the working directory cannot hold "><" ('<' and '>' are not
//      allowed in Windows names), and the replacement runs left to right, so
//      the scan always ends;
//   4. GetShortPathNameA over the result, in place, with a buffer of the path's
//      own length: the short form is taken only when it is shorter; when the
//      call fails the long form stays.
// Returns false, with `path` empty, when the result would not fit `capacity`.
// Assumes InfName holds a NUL-terminated text (start-up guarantees it).
bool BuildInfPath(char* path, u32 capacity);

// The INF the header names must be a file this run wrote: the engine handed a
// missing file, or one the package does not hold, does nothing and ends with 0,
// which would report a setup that never ran as done. Expands the INF field as
// BuildInfPath does (without the short form) and looks the path up in
// ExtractedFiles, without regard to case. False, after a message that names
// the path, when it is not there; true when it is, and when the path does not
// fit (LaunchInfInstaller then fails with its own message). WorkDir ends
// without a trailing backslash on return.
bool CheckInfExtracted();

// Starts the engine on the INF path with WorkDir as the current directory,
// waits for it without a time limit, and shows "Couldn't initialize
// installation." when it cannot be started, its exit code cannot be read or it
// is -1, or when the path or command line would not fit. StartDir is the
// current directory again on return; WorkDir ends without a trailing backslash.
// Returns the process exit code the outcome calls for: the engine's own code
// (0 when setup went through), or kExitFailed in every case of the message.
u32 LaunchInfInstaller();

}  // namespace installer
