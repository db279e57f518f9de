// Test control of the POSIX stand-in: choose the folder that stands for each
// drive, script the person at the dialogs and the outcome of child processes,
// and read back what a person would have seen. Only tests include this header.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace standin {

// Thrown by ExitProcess so a test can watch the program end.
struct ProcessExit {
  unsigned code;
};

// Forgets everything scripted or recorded; drive C: maps to nothing until set.
void Reset();

// --- files and directories -------------------------------------------------
// `C:\` (any letter) is the host directory `root`. Paths map by turning '\' into '/'.
void SetDriveRoot(char letter, const std::string& root);
std::string HostPath(const std::string& windows_path);  // mapped host path
void SetCurrentDirectory(const std::string& windows_path);
std::string CurrentDirectory();  // what SetCurrentDirectoryA last made current
void SetTempPath(const std::string& value);             // what GetTempPathW reports ("" = fails)
void SetSystemDirectory(const std::string& value);
void SetWindowsDirectory(const std::string& value);  // what GetWindowsDirectoryA reports ("" = fails)
// A function GetProcAddress finds by `name` (null: none, as on a system without it).
void ProvideProc(const std::string& name, FARPROC function);
void SetModuleFileName(const std::string& windows_path);
// What GetCommandLineW reports (UTF-8); "" (the default) is the module file name in quotes.
void SetCommandLine(const std::string& line);
// What GetLocalTime reports from now on; unset, it is the host's local time.
void SetLocalTime(const SYSTEMTIME& time);
void SetTimeZoneBias(int minutes);  // local time = UTC - bias (Windows' convention)
void SetShortPathName(const std::string& long_path, const std::string& short_path);  // one exact pair (A form)
// A short (8.3) name for a path prefix, e.g. "C:\Загрузки" and "C:\ZAGRUZ~1": the
// short form of every path below it, and resolved back wherever a path is used.
void SetShortName(const std::string& long_prefix, const std::string& short_prefix);
// The ANSI code page: 1252 (holds U+0000 to U+00FF) unless set to CP_UTF8.
void SetAnsiCodePage(unsigned code_page);
// Paths are UTF-8 in every call here; the wide calls see them as UTF-16.
void FailFileSizeQuery(bool fail);
// Every later write moves at most this many bytes in total (a full disk); -1 = no limit.
void LimitDiskSpace(long long bytes);
// Every later read of a file delivers nothing once this many bytes were read in total; -1 = no limit.
void LimitReads(long long bytes);
// CloseHandle of a file reports failure (the file is closed all the same).
void FailFileClose(bool fail);
// Drive `letter` keeps its files and folders in memory, not in a host folder:
// the same rules, no system calls (for fuzzing). It starts with an empty root;
// calling it again empties it. Reset forgets memory drives.
void SetMemoryDrive(char letter);
// A file on a memory drive (its folder must exist); false when it cannot be made.
bool WriteMemoryFile(const std::string& windows_path, const std::string& bytes);
// The bytes of a file on a memory drive; false when there is no such file.
bool ReadMemoryFile(const std::string& windows_path, std::string* bytes);
// Everything on a memory drive below its root, sorted, folders with a trailing '/'.
std::vector<std::string> MemoryTree(char letter);
// The same without copies: each path below the root ('/' between components,
// no trailing one) and whether it is a folder, in the order of the paths.
void VisitMemoryTree(char letter, const std::function<void(const std::string& key, bool folder)>& visit);
// The SDDL a directory was created with ("" when none was given).
std::string DirectorySecurity(const std::string& windows_path);
// File and directory handles open now.
int OpenFileHandles();

// --- another process of the same user -----------------------------------------
// What it may do is what Windows' sharing rules let it do against the handles
// the installer holds open (Wine's server applies the same rules). A rename or
// delete needs the object itself to be shareable for deleting; a folder above it
// is not looked at (Wine allows that, Windows does not). False when refused.
bool OtherProcessDelete(const std::string& windows_path);  // a file, or an empty directory
bool OtherProcessRename(const std::string& from, const std::string& to);
bool OtherProcessWrite(const std::string& windows_path, const std::string& content);  // replaces the content
// Runs right after each directory the installer creates, with its path: a
// stand-in for another process racing the installer.
void OnDirectoryCreated(std::function<void(const std::string&)> hook);
// Runs right after the installer closes a handle that could write, with the path
// it was opened by; for the handles opened while the hook is set.
void OnWriterClosed(std::function<void(const std::string&)> hook);

// The bytes SystemFunction036 (RtlGenRandom) hands out next, in order; after
// them it counts up from where it left off.
void ScriptRandom(std::vector<unsigned char> bytes);
// Whether GetProcAddress finds the ntdll calls (NtCreateFile, NtSetInformationFile).
void ProvideNativeCalls(bool provide);

// --- heap --------------------------------------------------------------------
void FailAllocationAfter(long count);  // the allocation after `count` more succeeds fails; -1 = never
long long HeapInUse();
long long HeapPeak();
void ResetHeapPeak();
long AllocationCount();

// --- the person at the desktop -----------------------------------------------
struct Action {
  enum Kind { Press, Type, Tick } kind;
  int control;
  std::string text;  // Type: the text; Tick: "1" or "0"
};
inline Action Press(int id) { return {Action::Press, id, {}}; }
inline Action Type(int id, const std::string& text) { return {Action::Type, id, text}; }
inline Action Tick(int id, bool on = true) { return {Action::Tick, id, on ? "1" : "0"}; }
// The next opening of dialog `template_name` (case-insensitive) runs these actions
// in order. A dialog that opens with no script left, or runs out of actions without
// ending, is pressed with IDCANCEL (Esc) and counted in UnscriptedDialogs().
void ScriptDialog(const std::string& template_name, std::vector<Action> actions);
// Runs `hook` right after the dialog's WM_INITDIALOG (for tests that act from inside).
void OnDialogOpen(std::function<void(HWND)> hook);
int UnscriptedDialogs();
// Messages that PeekMessageA hands out, in order, to the named open dialog.
void QueueMessage(const std::string& template_name, UINT message, WPARAM wparam, LPARAM lparam);
int PeekCount();
// Runs at every PeekMessageA, before it looks at the queue: another process
// acting whenever the installer services its window.
void OnPeekMessage(std::function<void()> hook);
void SetScreenSize(int width, int height);
void SetDialogSize(const std::string& template_name, int width, int height);

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  unsigned type;
  bool owned;  // an owner window was given
};
const std::vector<MessageBoxRecord>& RecordedMessageBoxes();

// One line per visible event, in order:
//   "open NAME", "end NAME RESULT", "caption NAME TEXT", "text NAME ID TEXT",
//   "enable NAME ID 0|1", "focus NAME ID", "move NAME X Y", "foreground NAME"
const std::vector<std::string>& DesktopLog();
// Every text control `id` of dialog `template_name` was given, in order.
std::vector<std::string> ControlTexts(const std::string& template_name, int id);
// Results of each DialogBoxParamA call of that template, in order.
std::vector<long> DialogResults(const std::string& template_name);
// The owner each opening of that template was given: a template name, "" for none.
std::vector<std::string> DialogOwners(const std::string& template_name);
// The innermost open dialog of that template, or null.
HWND OpenDialog(const std::string& template_name);
// Whether the desktop keeps the log, control texts, results and owners above
// (until Reset, which keeps them again). A fuzz run reads none of them, and
// making them cost more allocations than the dialogs themselves.
void RecordDesktop(bool keep);

// --- processes and security ----------------------------------------------------
struct ProcessRecord {
  std::string application;  // "" when none was given
  std::string command_line;
  bool inherit_handles;
  unsigned flags;
  bool has_environment;
  std::string current_directory_arg;  // "" when none was given
  std::string current_directory;      // the process's current directory at the call
  STARTUPINFOA startup;
};
// The next CreateProcessA: fails to start (start_fails) or ends with `exit_code`;
// `during` runs while it "runs" (with the stand-in's current directory set).
void ScriptProcess(bool start_fails, unsigned exit_code, std::function<void()> during = {});
void FailExitCodeQuery(bool fail);
const std::vector<ProcessRecord>& RecordedProcesses();

struct Group {
  std::vector<unsigned> sid;  // authority (last byte) then sub-authorities: {5, 32, 544}
  unsigned attributes;
};
void SetPlatform(unsigned platform_id);  // GetVersionExA's dwPlatformId (default NT)
void SetTokenGroups(std::vector<Group> groups);
// Which security calls fail: "thread", "process", "info", "sid".
void FailSecurityCall(const std::string& which, bool fail = true);
int OpenTokenCount();  // tokens opened and not yet closed
void SetElevated(bool elevated);  // GetTokenInformation(TokenElevation); "elevation" fails it
// Descriptors from ConvertStringSecurityDescriptorToSecurityDescriptorA not yet
// given to LocalFree; "descriptor" makes the conversion fail.
int LiveSecurityDescriptors();

}  // namespace standin
