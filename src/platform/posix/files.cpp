// Stand-in for the Win32 file and directory calls over a real POSIX tree. Drive
// letters map to folders a test chooses; '\' and '/' both separate components.
// Open handles keep Windows' sharing rules among themselves and against the
// "other process" calls of standin.h; a host symbolic link looks like a link or
// junction does under Wine (the reparse-point attribute, followed when opened).
// A drive may instead keep its tree in memory (memory_files.cpp): each call
// hands such paths and handles on to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/posix/standin_internal.h"

namespace standin {
namespace internal {

FileState& Files() {
  static FileState state;
  return state;
}

void ResetFiles() {
  RecycleMemoryDrives();
  Files() = FileState{};
}

bool IsAbsoluteWindowsPath(const char* path) {
  return path[0] != '\0' && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

std::string AbsoluteWindowsPath(const std::string& path) {
  if (IsAbsoluteWindowsPath(path)) return path;
  if (path.size() >= 2 && path[1] == ':') {
    return path.substr(0, 2) + "\\" + path.substr(2);  // drive-relative: from its root
  }
  const std::string& cwd = Files().current_directory;
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return cwd.substr(0, 2) + path;
  std::string base = cwd;
  if (base.empty() || base.back() != '\\') base += '\\';
  return base + path;
}

namespace {

bool SameLetters(char a, char b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return upper(a) == upper(b);
}

// True when `prefix` begins `path` (without regard to ASCII case) and ends at a
// component boundary of it.
bool HasPrefix(const std::string& path, const std::string& prefix) {
  if (prefix.empty() || path.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (!SameLetters(path[i], prefix[i])) return false;
  return path.size() == prefix.size() || path[prefix.size()] == '\\' || prefix.back() == '\\';
}

}  // namespace

// `path` with the longest registered prefix given in one form replaced by the
// other: short to long when `to_long`, long to short otherwise.
std::string SwapNameForm(const std::string& path, bool to_long) {
  const std::pair<std::string, std::string>* best = nullptr;
  for (const auto& names : Files().short_names_of) {
    const std::string& from = to_long ? names.second : names.first;
    if (HasPrefix(path, from) && (!best || from.size() > (to_long ? best->second : best->first).size())) best = &names;
  }
  if (!best) return path;
  const std::string& from = to_long ? best->second : best->first;
  const std::string& to = to_long ? best->first : best->second;
  return to + path.substr(from.size());
}

std::string MapPath(const std::string& windows_path) {
  std::string path = SwapNameForm(AbsoluteWindowsPath(windows_path), true);
  char letter = static_cast<char>(path[0] & ~0x20);
  auto it = Files().drives.find(letter);
  if (it == Files().drives.end()) return "";
  std::string host = it->second;
  for (std::size_t i = 2; i < path.size(); ++i) host += path[i] == '\\' ? '/' : path[i];
  return host;
}

}  // namespace internal

using internal::Files;
using internal::HandleObject;
using internal::MapPath;

void SetDriveRoot(char letter, const std::string& root) { Files().drives[static_cast<char>(letter & ~0x20)] = root; }
std::string HostPath(const std::string& windows_path) { return MapPath(windows_path); }
void SetCurrentDirectory(const std::string& windows_path) { Files().current_directory = windows_path; }
void SetTempPath(const std::string& value) { Files().temp_path = value; }
void SetSystemDirectory(const std::string& value) { Files().system_directory = value; }
void SetWindowsDirectory(const std::string& value) { Files().windows_directory = value; }
void ProvideProc(const std::string& name, FARPROC function) { Files().procs[name] = function; }
void SetModuleFileName(const std::string& windows_path) { Files().module_file_name = windows_path; }
void SetCommandLine(const std::string& line) { Files().command_line = line; }
void SetLocalTime(const SYSTEMTIME& time) {
  Files().local_time = time;
  Files().local_time_set = true;
}
void SetTimeZoneBias(int minutes) { Files().time_zone_bias = minutes; }
void SetShortPathName(const std::string& long_path, const std::string& short_path) {
  Files().short_names[long_path] = short_path;
}
void SetShortName(const std::string& long_prefix, const std::string& short_prefix) {
  Files().short_names_of.emplace_back(long_prefix, short_prefix);
}
void SetAnsiCodePage(unsigned code_page) { Files().ansi_code_page = code_page; }
void FailFileSizeQuery(bool fail) { Files().fail_file_size = fail; }
void LimitDiskSpace(long long bytes) { Files().disk_left = bytes; }
void LimitReads(long long bytes) { Files().reads_left = bytes; }
void FailFileClose(bool fail) { Files().fail_close = fail; }
void OnDirectoryCreated(std::function<void(const std::string&)> hook) {
  Files().on_directory_created = std::move(hook);
}
void OnWriterClosed(std::function<void(const std::string&)> hook) { Files().on_writer_closed = std::move(hook); }
std::string DirectorySecurity(const std::string& windows_path) {
  auto it = Files().directory_security.find(windows_path);
  return it == Files().directory_security.end() ? "" : it->second;
}
int OpenFileHandles() { return Files().open_files; }
std::string CurrentDirectory() { return Files().current_directory; }

}  // namespace standin

using standin::internal::Files;
using standin::internal::HandleObject;
using standin::internal::MakeHandle;
using standin::internal::MapPath;
using standin::internal::MemoryPath;
using standin::internal::OnMemoryDrive;

namespace {

HandleObject* AsFile(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* object = static_cast<HandleObject*>(handle);
  return object->kind == HandleObject::File ? object : nullptr;
}

// Copies `value` into a caller's buffer the way the Get...A calls do: the length
// without NUL when it fits, else the size needed with NUL and nothing written.
template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& value, Char* buffer, DWORD size) {
  if (value.size() + 1 > size) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(Char));
  return static_cast<DWORD>(value.size());
}

bool IsDirectory(const std::string& host) {
  struct stat info;
  return !host.empty() && stat(host.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What an open asks for, in the three classes Windows' sharing rule knows.
constexpr DWORD kReadAccess = GENERIC_READ | 0x1;          // FILE_READ_DATA / FILE_LIST_DIRECTORY
constexpr DWORD kWriteAccess = GENERIC_WRITE | 0x2 | 0x4;  // FILE_WRITE_DATA, FILE_APPEND_DATA
bool Asks(DWORD access, DWORD kind) { return (access & kind) != 0; }

bool IsMemoryFolder(const MemoryPath& path) {
  const standin::internal::MemoryNode* node = standin::internal::FindMemoryNode(path);
  return node && node->directory;
}

// Puts a handle on a host file into open_by_inode under the object it is open on.
void Place(HandleObject* object) {
  struct stat info;
  if (fstat(object->fd, &info) == 0) {
    object->device = static_cast<unsigned long long>(info.st_dev);
    object->inode = static_cast<unsigned long long>(info.st_ino);
  }
  object->placed = true;
  Files().open_by_inode.emplace(object->inode, object);
}

// Takes a handle on a host file out of the open handles' books.
void Unlist(HandleObject* object) {
  if (!object->placed) {
    std::vector<HandleObject*>& unplaced = Files().unplaced;
    for (std::size_t i = unplaced.size(); i-- > 0;)  // the newest first: most files close in turn
      if (unplaced[i] == object) {
        unplaced.erase(unplaced.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    return;
  }
  auto same_inode = Files().open_by_inode.equal_range(object->inode);
  for (auto at = same_inode.first; at != same_inode.second; ++at)
    if (at->second == object) {
      Files().open_by_inode.erase(at);
      return;
    }
}

// Windows' sharing rule: an open of an object succeeds only when every handle
// already open on it shares what the new one asks for, and the new one shares
// what each of them was opened for. Deleting and renaming ask for DELETE.
bool SharingAllows(const struct stat& object, DWORD access, DWORD share) {
  for (HandleObject* fresh : Files().unplaced) Place(fresh);
  Files().unplaced.clear();
  auto same_inode = Files().open_by_inode.equal_range(static_cast<unsigned long long>(object.st_ino));
  for (auto at = same_inode.first; at != same_inode.second; ++at) {
    const HandleObject* open = at->second;
    if (open->device != static_cast<unsigned long long>(object.st_dev)) continue;
    if ((Asks(access, kReadAccess) && !(open->share & FILE_SHARE_READ)) ||
        (Asks(access, kWriteAccess) && !(open->share & FILE_SHARE_WRITE)) ||
        (Asks(access, DELETE) && !(open->share & FILE_SHARE_DELETE)) ||
        (Asks(open->access, kReadAccess) && !(share & FILE_SHARE_READ)) ||
        (Asks(open->access, kWriteAccess) && !(share & FILE_SHARE_WRITE)) ||
        (Asks(open->access, DELETE) && !(share & FILE_SHARE_DELETE)))
      return false;
  }
  return true;
}

// Deleting or renaming the object a host path names itself (a link, not what it
// points at): refused while a handle on it does not share deleting.
bool MayDelete(const std::string& host) {
  struct stat info;
  return lstat(host.c_str(), &info) == 0 && SharingAllows(info, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE);
}

// The handle of a host file opened as `fd`; `info` its fstat, or null for a
// file the open has just made (placed later, see FileState::unplaced).
HANDLE NewFileHandle(int fd, const struct stat* info, const char* windows, DWORD access, DWORD share) {
  auto* object = MakeHandle(HandleObject::File);
  object->fd = fd;
  object->access = access;
  object->share = share;
  if (Asks(access, kWriteAccess) && Files().on_writer_closed) object->path = windows;
  ++Files().open_files;
  if (info) {
    object->device = static_cast<unsigned long long>(info->st_dev);
    object->inode = static_cast<unsigned long long>(info->st_ino);
    object->placed = true;
    Files().open_by_inode.emplace(object->inode, object);
  } else {
    Files().unplaced.push_back(object);
  }
  return object;
}

// Opens or makes what `windows` names, its length already checked.
HANDLE OpenAny(const char* windows, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  MemoryPath memory;
  if (OnMemoryDrive(windows, &memory)) {
    HANDLE made = standin::internal::MemoryCreateFile(std::move(memory), access, disposition, flags);
    if (made != INVALID_HANDLE_VALUE) {
      auto* object = static_cast<HandleObject*>(made);
      object->access = access;
      object->share = share;
      if (Asks(access, kWriteAccess) && Files().on_writer_closed) object->path = windows;
      ++Files().open_files;
    }
    return made;
  }
  std::string host = MapPath(windows);
  if (host.empty()) return INVALID_HANDLE_VALUE;
  struct stat info;
  if (disposition == OPEN_EXISTING && !Asks(access, kWriteAccess)) {
    // Reading what exists: opened first and looked at through the handle (one
    // call fewer than a look by name first; both follow links). A folder
    // without backup semantics, or a sharing conflict, closes it again.
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    if (fstat(fd, &info) != 0 || (S_ISDIR(info.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) ||
        !SharingAllows(info, access, share)) {
      close(fd);
      return INVALID_HANDLE_VALUE;
    }
    return NewFileHandle(fd, &info, windows, access, share);
  }
  // CREATE_NEW needs no look first: O_EXCL refuses any name that exists (a
  // folder, a link), and nothing can be open on a name that does not.
  bool exists = disposition != CREATE_NEW && stat(host.c_str(), &info) == 0;
  int open_flags;
  if (exists && S_ISDIR(info.st_mode)) {
    // Directories open only with backup semantics, and only as they are.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition != OPEN_EXISTING) return INVALID_HANDLE_VALUE;
    open_flags = O_RDONLY | O_DIRECTORY;
  } else {
    open_flags = Asks(access, kWriteAccess) ? (Asks(access, kReadAccess) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == CREATE_ALWAYS) open_flags |= O_CREAT | O_TRUNC;
    if (disposition == CREATE_NEW) open_flags |= O_CREAT | O_EXCL;  // refuses any existing name, a link too
    // A read-only file cannot be replaced, even by root.
    if (exists && (open_flags & O_CREAT) && (info.st_mode & S_IWUSR) == 0) return INVALID_HANDLE_VALUE;
  }
  if (exists && !SharingAllows(info, access, share)) return INVALID_HANDLE_VALUE;
  int fd = open(host.c_str(), open_flags | O_CLOEXEC, 0644);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  if (!exists && (open_flags & O_CREAT)) return NewFileHandle(fd, nullptr, windows, access, share);
  fstat(fd, &info);
  return NewFileHandle(fd, &info, windows, access, share);
}

FILETIME ToFileTime(const timespec& time) {
  constexpr long long kTicksPerSecond = 10000000, kSecondsFrom1601To1970 = 11644473600LL;
  unsigned long long ticks =
      static_cast<unsigned long long>((time.tv_sec + kSecondsFrom1601To1970) * kTicksPerSecond + time.tv_nsec / 100);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

namespace standin::internal {

// The one open routine behind CreateFileA and CreateFileW (and NtCreateFile). `windows` is the path
// as given; MAX_PATH counts the characters its code page makes of it (UTF-16
// characters, however many bytes spell them), and `long_form` lifts the limit
// ("\\?\" paths, or a length the caller checked).
HANDLE OpenFile(const char* windows, DWORD access, DWORD share, DWORD disposition, DWORD flags, bool long_form) {
  if (!long_form && AnsiPathLength(windows) >= MAX_PATH) return INVALID_HANDLE_VALUE;
  HANDLE made = OpenAny(windows, access, share, disposition, flags);
  if (made != INVALID_HANDLE_VALUE && ((flags & FILE_FLAG_BACKUP_SEMANTICS) || Asks(access, DELETE)))
    static_cast<HandleObject*>(made)->where = windows;
  return made;
}

void DeleteMarked(HandleObject* object) {
  MemoryPath memory;
  if (OnMemoryDrive(object->where, &memory)) {
    const MemoryNode* node = FindMemoryNode(memory);
    if (node && node == MemoryNodeOf(object)) node->directory ? MemoryRemoveFolder(memory) : MemoryDelete(memory);
    return;
  }
  std::string host = MapPath(object->where);
  struct stat info;
  if (host.empty() || lstat(host.c_str(), &info) != 0 || static_cast<unsigned long long>(info.st_ino) != object->inode ||
      static_cast<unsigned long long>(info.st_dev) != object->device)
    return;  // the path names something else now: that stays
  S_ISDIR(info.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str());
}

}  // namespace standin::internal

namespace standin {

bool OtherProcessDelete(const std::string& windows_path) {
  std::string host = MapPath(windows_path);
  struct stat info;
  if (host.empty() || lstat(host.c_str(), &info) != 0 || !MayDelete(host)) return false;
  return (S_ISDIR(info.st_mode) ? rmdir(host.c_str()) : unlink(host.c_str())) == 0;
}

bool OtherProcessRename(const std::string& from, const std::string& to) {
  std::string host_from = MapPath(from), host_to = MapPath(to);
  if (host_from.empty() || host_to.empty() || !MayDelete(host_from)) return false;
  return rename(host_from.c_str(), host_to.c_str()) == 0;
}

bool OtherProcessWrite(const std::string& windows_path, const std::string& content) {
  std::string host = MapPath(windows_path);
  struct stat info;
  if (host.empty() || stat(host.c_str(), &info) != 0 ||
      !SharingAllows(info, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
    return false;
  int fd = open(host.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  bool all = write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  close(fd);
  return all;
}

}  // namespace standin

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD flags,
                   HANDLE) {
  return standin::internal::OpenFile(name, access, share, disposition, flags, false);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES*, DWORD disposition, DWORD flags,
                   HANDLE) {
  std::string windows = standin::internal::Utf8(name);
  bool long_form = windows.rfind("\\\\?\\", 0) == 0;
  if (long_form) windows = windows.rfind("\\\\?\\UNC\\", 0) == 0 ? "\\" + windows.substr(7) : windows.substr(4);
  if (!long_form && std::u16string(name).size() >= MAX_PATH) return INVALID_HANDLE_VALUE;
  return standin::internal::OpenFile(windows.c_str(), access, share, disposition, flags, true);
}

// A file of a memory drive has no times; its index is its node's.
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  HandleObject* object = AsFile(file);
  struct stat info;
  if (object && object->memory) {
    const standin::internal::MemoryNode* node = standin::internal::MemoryNodeOf(object);
    if (!node) return FALSE;
    *information = BY_HANDLE_FILE_INFORMATION{};
    information->dwFileAttributes = node->directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    information->nFileSizeLow = static_cast<DWORD>(node->data.size());
    information->nNumberOfLinks = 1;
    information->nFileIndexLow = static_cast<DWORD>(node->id);
    information->nFileIndexHigh = static_cast<DWORD>(node->id >> 32);
    return TRUE;
  }
  if (!object || fstat(object->fd, &info) != 0) return FALSE;
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  information->ftCreationTime = ToFileTime(info.st_ctim);
  information->ftLastAccessTime = ToFileTime(info.st_atim);
  information->ftLastWriteTime = ToFileTime(info.st_mtim);
  information->dwVolumeSerialNumber = static_cast<DWORD>(info.st_dev);
  information->nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(info.st_size) >> 32);
  information->nFileSizeLow = static_cast<DWORD>(info.st_size);
  information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
  information->nFileIndexHigh = static_cast<DWORD>(static_cast<unsigned long long>(info.st_ino) >> 32);
  information->nFileIndexLow = static_cast<DWORD>(info.st_ino);
  return TRUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read_count, void*) {
  HandleObject* object = AsFile(file);
  if (read_count) *read_count = 0;
  if (!object) return FALSE;
  long long& left = Files().reads_left;
  if (left >= 0 && static_cast<long long>(count) > left) count = static_cast<DWORD>(left);
  bool ok = true;
  DWORD total = 0;
  if (object->memory) {
    ok = standin::internal::MemoryRead(object, buffer, count, &total);
  } else {
    ssize_t got = 0;
    while (total < count &&
           (got = pread(object->fd, static_cast<char*>(buffer) + total, count - total, object->position)) > 0) {
      total += static_cast<DWORD>(got);
      object->position += got;
    }
    ok = got >= 0;
  }
  if (left >= 0) left -= total;
  if (read_count) *read_count = total;
  return ok ? TRUE : FALSE;
}

namespace {
// The error code of the last call that failed and says why (WriteFile only).
thread_local DWORD last_error = 0;
constexpr DWORD ERROR_WRITE_FAULT = 29;
}  // namespace

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void*) {
  errno = 0;
  HandleObject* object = AsFile(file);
  if (written) *written = 0;
  if (!object) return FALSE;
  long long& left = Files().disk_left;
  DWORD allowed = count;
  if (left >= 0 && static_cast<long long>(allowed) > left) allowed = static_cast<DWORD>(left);
  DWORD total = 0;
  if (object->memory) {
    standin::internal::MemoryWrite(object, buffer, allowed, &total);
  } else {
    while (total < allowed) {
      ssize_t put = pwrite(object->fd, static_cast<const char*>(buffer) + total, allowed - total, object->position);
      if (put <= 0) break;
      total += static_cast<DWORD>(put);
      object->position += put;
    }
  }
  if (left >= 0) left -= total;
  if (written) *written = total;
  if (total == count) return TRUE;
  // Short: for want of room when the test's limit or the host's disk ran out.
  last_error = (allowed < count || errno == ENOSPC) ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
  return FALSE;
}

DWORD GetLastError() { return last_error; }

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  HandleObject* object = AsFile(file);
  if (!object) return INVALID_SET_FILE_POINTER;
  long long offset = distance_high ? ((static_cast<long long>(*distance_high) << 32) | static_cast<DWORD>(distance))
                                   : static_cast<long long>(distance);
  // Only a move from the end needs the file's size (a memory file's size also
  // tells whether it is still there).
  long long base = method == FILE_BEGIN ? 0 : object->position;
  if (object->memory) {
    long long size = standin::internal::MemoryFileSize(object);
    if (size < 0) return INVALID_SET_FILE_POINTER;
    if (method == FILE_END) base = size;
  } else if (method == FILE_END) {
    struct stat info;
    if (fstat(object->fd, &info) != 0) return INVALID_SET_FILE_POINTER;
    base = static_cast<long long>(info.st_size);
  }
  if (base + offset < 0) return INVALID_SET_FILE_POINTER;  // before the start: refused, position kept
  object->position = base + offset;
  if (distance_high) *distance_high = static_cast<LONG>(object->position >> 32);
  return static_cast<DWORD>(object->position);
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  HandleObject* object = AsFile(file);
  if (!object || Files().fail_file_size) return INVALID_FILE_SIZE;
  long long size = 0;
  struct stat info;
  if (object->memory) {
    size = standin::internal::MemoryFileSize(object);
  } else {
    size = fstat(object->fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  }
  if (size < 0) return INVALID_FILE_SIZE;
  if (size_high) *size_high = static_cast<DWORD>(static_cast<unsigned long long>(size) >> 32);
  return static_cast<DWORD>(size);
}

BOOL CloseHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
  if (handle == GetCurrentThread()) return TRUE;  // a pseudo handle: nothing to close
  auto* object = static_cast<HandleObject*>(handle);
  if (object->kind == HandleObject::Search) return FALSE;  // searches end with FindClose
  bool failed = object->kind == HandleObject::File && Files().fail_close;
  std::string written_path;
  if (object->kind == HandleObject::File) {
    if (object->delete_on_close) {
      if (!object->memory && !object->placed) Place(object);  // its device and inode, to compare
      if (!object->memory) Unlist(object);  // its own sharing does not stand in its way
      object->placed = false;
      standin::internal::DeleteMarked(object);
    }
    if (!object->memory) close(object->fd);
    --Files().open_files;
    if (!object->memory) Unlist(object);
    written_path = std::move(object->path);  // kept only for a writer, and only while there is a hook
  }
  if (object->kind == HandleObject::Token) standin::internal::TokenClosed();
  delete object;
  // A hook may act as another process right after a writer let go of its file.
  if (!written_path.empty() && Files().on_writer_closed) Files().on_writer_closed(written_path);
  return failed ? FALSE : TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
  MemoryPath& memory = standin::internal::ScratchPath();
  if (OnMemoryDrive(name, &memory)) return standin::internal::MemoryDelete(memory) ? TRUE : FALSE;
  std::string host = MapPath(name);
  struct stat info;
  if (host.empty() || lstat(host.c_str(), &info) != 0 || S_ISDIR(info.st_mode) || !MayDelete(host)) return FALSE;
  return unlink(host.c_str()) == 0 ? TRUE : FALSE;
}

// A host symbolic link shows as Wine shows one: the attributes of what it points
// at plus the reparse-point bit; a link that points nowhere is not there.
DWORD GetFileAttributesA(LPCSTR name) {
  MemoryPath& memory = standin::internal::ScratchPath();
  if (OnMemoryDrive(name, &memory)) {
    const standin::internal::MemoryNode* node = standin::internal::FindMemoryNode(memory);
    if (!node) return INVALID_FILE_ATTRIBUTES;
    return node->directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  }
  std::string host = MapPath(name);
  struct stat info, link;
  if (host.empty() || stat(host.c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  if (lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The ANSI form takes at most 247 characters (UTF-16 characters, however many
// bytes the code page spells them in): room must stay for an 8.3 name.
BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* security) {
  MemoryPath& memory = standin::internal::ScratchPath();
  if (OnMemoryDrive(name, &memory)) {
    if (!standin::internal::MemoryMakeFolder(memory)) return FALSE;
    if (Files().on_directory_created) Files().on_directory_created(name);
    return TRUE;
  }
  std::string host = MapPath(name);
  if (host.empty() || standin::internal::AnsiPathLength(name) > MAX_PATH - 13 || mkdir(host.c_str(), 0755) != 0)
    return FALSE;
  if (security && security->lpSecurityDescriptor)
    Files().directory_security[name] = standin::internal::DescriptorText(security->lpSecurityDescriptor);
  if (Files().on_directory_created) Files().on_directory_created(name);
  return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR name) {
  MemoryPath& memory = standin::internal::ScratchPath();
  if (OnMemoryDrive(name, &memory)) return standin::internal::MemoryRemoveFolder(memory) ? TRUE : FALSE;
  std::string host = MapPath(name);
  return !host.empty() && MayDelete(host) && rmdir(host.c_str()) == 0 ? TRUE : FALSE;
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) {
  return CopyOut(standin::internal::Utf16(Files().current_directory), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR name) {
  std::string path = standin::internal::AbsoluteWindowsPath(name);
  MemoryPath memory;
  if (OnMemoryDrive(path, &memory) ? !IsMemoryFolder(memory) : !IsDirectory(MapPath(path))) return FALSE;
  Files().current_directory = path;
  return TRUE;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut(Files().system_directory, buffer, size); }

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  if (Files().windows_directory.empty()) return 0;
  return CopyOut(Files().windows_directory, buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  if (Files().temp_path.empty()) return 0;
  return CopyOut(standin::internal::Utf16(Files().temp_path), buffer, size);
}

// The short form: an exact pair set with SetShortPathName, else the registered
// prefixes of SetShortName swapped in; a path without short names comes back as
// it is. Only an existing path has one.
DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size) {
  MemoryPath memory;
  if (OnMemoryDrive(long_path, &memory)) {
    if (!standin::internal::FindMemoryNode(memory)) return 0;
  } else {
    std::string host = MapPath(long_path);
    struct stat info;
    if (host.empty() || stat(host.c_str(), &info) != 0) return 0;
  }
  auto it = Files().short_names.find(long_path);
  std::string value = it == Files().short_names.end() ? standin::internal::SwapNameForm(long_path, false) : it->second;
  return CopyOut(value, short_path, size);
}

DWORD GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size) {
  std::string windows = standin::internal::Utf8(long_path);
  MemoryPath memory;
  if (OnMemoryDrive(windows, &memory)) {
    if (!standin::internal::FindMemoryNode(memory)) return 0;
  } else {
    std::string host = MapPath(windows);
    struct stat info;
    if (host.empty() || stat(host.c_str(), &info) != 0) return 0;
  }
  return CopyOut(standin::internal::Utf16(standin::internal::SwapNameForm(windows, false)), short_path, size);
}

namespace {
char module_marker, ntdll_marker;
}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) return reinterpret_cast<HMODULE>(&module_marker);
  return std::strcmp(name, "ntdll.dll") == 0 ? reinterpret_cast<HMODULE>(&ntdll_marker) : nullptr;
}

DWORD GetModuleFileNameW(HMODULE, LPWSTR buffer, DWORD size) {
  std::u16string value = standin::internal::Utf16(Files().module_file_name);
  if (size == 0) return 0;
  DWORD count = static_cast<DWORD>(value.size() < size ? value.size() : size - 1);
  std::memcpy(buffer, value.data(), count * sizeof(char16_t));
  buffer[count] = u'\0';
  return value.size() < size ? count : size;
}

// ntdll's calls come from the stand-in's own (when a test lets them); any
// other module's are those a test provides.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == reinterpret_cast<HMODULE>(&ntdll_marker))
    return Files().native_calls ? standin::internal::NativeCall(name) : nullptr;
  auto it = Files().procs.find(name);
  return it == Files().procs.end() ? nullptr : it->second;
}

LPWSTR GetCommandLineW() {
  standin::internal::FileState& files = Files();
  std::string line = files.command_line.empty() ? "\"" + files.module_file_name + "\"" : files.command_line;
  files.command_line_wide = standin::internal::Utf16(line);
  return files.command_line_wide.data();
}

void GetLocalTime(SYSTEMTIME* time) {
  if (Files().local_time_set) {
    *time = Files().local_time;
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  *time = SYSTEMTIME{static_cast<WORD>(local.tm_year + 1900), static_cast<WORD>(local.tm_mon + 1),
                     static_cast<WORD>(local.tm_wday),        static_cast<WORD>(local.tm_mday),
                     static_cast<WORD>(local.tm_hour),        static_cast<WORD>(local.tm_min),
                     static_cast<WORD>(local.tm_sec),         0};
}

// As Windows: the length without the NUL when the path fits `size`, else the size needed.
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
  if (file_part) *file_part = nullptr;
  std::string path = standin::internal::AbsoluteWindowsPath(standin::internal::Utf8(name));
  return CopyOut(standin::internal::Utf16(path), buffer, size);
}

[[noreturn]] void ExitProcess(UINT code) { throw standin::ProcessExit{code}; }
