// Shared state of the POSIX stand-in's areas (files, desktop, processes, security).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/posix/standin.h"

namespace standin::internal {

// A file or folder of a memory drive (memory_files.cpp).
struct MemoryNode {
  bool directory = false;
  std::string data;           // a file's bytes
  unsigned long long id = 0;  // its file index: a new one for every file or folder made
};
struct MemoryDrive {
  MemoryNode root;                                       // the drive's root folder
  std::map<std::string, MemoryNode, std::less<>> nodes;  // by path below the root, components joined with '/'
  unsigned long long last_id = 0;                        // the id of the node made last
};
// A Windows path on a memory drive.
struct MemoryPath {
  MemoryDrive* drive = nullptr;
  std::string key;            // "" for the root
  bool wants_folder = false;  // the path ends with a separator
};

// Every HANDLE the stand-in gives out points at one of these.
struct HandleObject {
  enum Kind { File, Search, Process, Thread, Token } kind;
  int fd = -1;
  std::vector<WIN32_FIND_DATAA> found;  // Search: remaining results
  unsigned exit_code = 0;
  // The file position, kept here for host files as for memory ones: reads and
  // writes go through pread and pwrite, so moving it costs no system call.
  long long position = 0;
  // A file of a memory drive: its drive, path and access.
  MemoryDrive* memory = nullptr;
  std::string memory_key;
  bool readable = false, writable = false;
  // File (or directory): what it was opened for and what it lets others do,
  // the object it is open on, and, for a handle that may write opened while
  // an OnWriterClosed hook is set, the Windows path it was opened by.
  DWORD access = 0;
  DWORD share = 0;
  unsigned long long device = 0, inode = 0;
  bool placed = false;  // in FileState::open_by_inode (else in `unplaced`, device and inode not yet read)
  std::string path;
  // A handle opened with backup semantics or for deleting: the Windows path it
  // was opened by (a root for NtCreateFile, the object NtSetInformationFile
  // marks), and whether the object goes when the handle closes.
  std::string where;
  bool delete_on_close = false;
};

inline HandleObject* MakeHandle(HandleObject::Kind kind) {
  auto* object = new HandleObject;
  object->kind = kind;
  return object;
}

struct FileState {
  std::map<char, std::string> drives;
  int open_files = 0;                                                        // open file and directory handles
  std::unordered_multimap<unsigned long long, HandleObject*> open_by_inode;  // those on host files, by inode: a run
                                                                             // holds thousands, and each open asks
  // Handles on host files this process has just made (CREATE_NEW, or a name
  // that was free): nothing else can be open on such a file, so they join
  // open_by_inode, with their fstat, only when a sharing rule is next asked.
  // A file written and closed before then, as an extraction writes each one,
  // is never placed at all.
  std::vector<HandleObject*> unplaced;
  std::vector<std::pair<std::string, std::string>> short_names_of;  // long prefix, short prefix
  unsigned ansi_code_page = 1252;
  std::map<std::string, std::string> directory_security;  // path -> SDDL it was created with
  std::function<void(const std::string&)> on_directory_created;
  std::function<void(const std::string&)> on_writer_closed;
  std::vector<unsigned char> random_bytes;  // what SystemFunction036 hands out next, then a counter
  unsigned random_counter = 0;
  bool native_calls = true;  // GetProcAddress finds the ntdll calls
  std::string current_directory = "C:\\";
  std::string temp_path = "C:\\TEMP\\";
  std::string system_directory = "C:\\WINDOWS\\system32";
  std::string windows_directory = "C:\\WINDOWS";
  std::string module_file_name = "C:\\Setup.exe";
  std::string command_line;          // "" : the module file name, quoted, and nothing else
  std::u16string command_line_wide;  // what GetCommandLineW handed out last
  bool local_time_set = false;
  SYSTEMTIME local_time = {};
  std::map<std::string, std::string> short_names;
  int time_zone_bias = 0;
  bool fail_file_size = false;
  long long disk_left = -1;
  long long reads_left = -1;
  bool fail_close = false;
  std::map<char, MemoryDrive> memory_drives;
  std::map<std::string, FARPROC> procs;  // what GetProcAddress finds, by name
};

FileState& Files();
// The open routine behind CreateFileA and CreateFileW (files.cpp).
HANDLE OpenFile(const char* windows, DWORD access, DWORD share, DWORD disposition, DWORD flags, bool long_form);
// Deletes what a handle marked for deletion is open on, when the path still
// names it (files.cpp); called as the handle closes.
void DeleteMarked(HandleObject* object);
// The stand-in's ntdll call of that name, or null (native.cpp).
FARPROC NativeCall(const char* name);
// Maps a Windows path (absolute, drive-relative or relative) to a host path; "" when
// the drive is unknown.
std::string MapPath(const std::string& windows_path);
// True for a path that names its drive and starts at the drive's root ("C:\...").
bool IsAbsoluteWindowsPath(const char* path);
inline bool IsAbsoluteWindowsPath(const std::string& path) { return IsAbsoluteWindowsPath(path.c_str()); }
// Makes a Windows path absolute against the current directory.
std::string AbsoluteWindowsPath(const std::string& path);
// `path` with the longest registered short-name prefix (SetShortName) swapped:
// short to long when `to_long`, long to short otherwise.
std::string SwapNameForm(const std::string& path, bool to_long);
// The SDDL text a stand-in security descriptor was made from.
std::string DescriptorText(const void* descriptor);
// UTF-16 (a wide Win32 string) and UTF-8 (the stand-in's own and the host's).
std::string Utf8(const char16_t* wide);
std::u16string Utf16(const std::string& utf8);
// UTF-16 characters of an ANSI path in the chosen code page, as MAX_PATH counts them.
std::size_t AnsiPathLength(const char* name);
void ResetFiles();

// Memory drives (memory_files.cpp). OnMemoryDrive is false for a path on any
// other drive; the rest work on a path or handle of a memory drive.
bool OnMemoryDrive(const char* windows_path, MemoryPath* out);
inline bool OnMemoryDrive(const std::string& windows_path, MemoryPath* out) {
  return OnMemoryDrive(windows_path.c_str(), out);
}
// A path for the calls that read one, look and let go before they return: its
// key keeps its room from call to call (a fuzz run makes thousands of such calls).
MemoryPath& ScratchPath();
const MemoryNode* FindMemoryNode(const MemoryPath& path);  // null when nothing is there
// CREATE_ALWAYS, CREATE_NEW or OPEN_EXISTING; a folder opens only as it is, with
// FILE_FLAG_BACKUP_SEMANTICS. Memory drives keep no sharing rules.
HANDLE MemoryCreateFile(MemoryPath path, DWORD access, DWORD disposition, DWORD flags = 0);
MemoryNode* MemoryFileOf(HandleObject* object);  // null once the file is gone
MemoryNode* MemoryNodeOf(HandleObject* object);  // the file or folder; null once gone
bool MemoryRead(HandleObject* object, void* buffer, DWORD count, DWORD* got);
bool MemoryWrite(HandleObject* object, const void* buffer, DWORD count, DWORD* put);
long long MemoryFileSize(HandleObject* object);  // -1 once the file is gone
bool MemoryDelete(const MemoryPath& path);
bool MemoryMakeFolder(const MemoryPath& path);
bool MemoryRemoveFolder(const MemoryPath& path);
// The entries of a folder, by name.
std::vector<std::pair<std::string, const MemoryNode*>> MemoryChildren(const MemoryPath& folder);
// Keeps the file buffers of every memory drive for the files made next, then
// empties the drives (ResetFiles): a fuzz run writes up to megabytes per file,
// and fresh buffers of that size cost more in page faults than the run.
void RecycleMemoryDrives();
void ResetDesktop();
void ResetProcesses();
void ResetSecurity();
void ResetHeap();
void TokenClosed();

}  // namespace standin::internal
