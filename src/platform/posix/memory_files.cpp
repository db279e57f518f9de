// Drives whose files and folders live in memory instead of a host folder: the
// same rules as the host tree (a file needs an existing parent folder, a folder
// must be empty to go, a directory is not a file), without a system call. Made
// for fuzzing, where each run would otherwise create, write and remove a tree.
//
// A path on such a drive is the list of its components below the root, joined
// with '/'; "." components are dropped and ".." goes one up (never above the
// root), as the host resolves them; a trailing separator asks for a folder.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/posix/standin_internal.h"

namespace standin {
namespace internal {
namespace {

std::string_view ParentKey(const std::string& key) {
  std::size_t cut = key.rfind('/');
  return cut == std::string::npos ? std::string_view() : std::string_view(key).substr(0, cut);
}

bool IsFolder(const MemoryDrive& drive, std::string_view key) {
  if (key.empty()) return true;  // the root
  auto it = drive.nodes.find(key);
  return it != drive.nodes.end() && it->second.directory;
}

// Copies as many bytes as asked of `data` from `*position` on.
DWORD ReadAt(const std::string& data, long long* position, void* buffer, DWORD count) {
  if (*position >= static_cast<long long>(data.size())) return 0;
  DWORD available = static_cast<DWORD>(data.size() - static_cast<std::size_t>(*position));
  DWORD n = count < available ? count : available;
  std::memcpy(buffer, data.data() + *position, n);
  *position += n;
  return n;
}

// Buffers of files gone, kept with their capacity for files made later. The
// bytes they held are cleared; only the room stays.
constexpr std::size_t kSpareBuffers = 16;
std::vector<std::string>& SpareBuffers() {
  static std::vector<std::string> spare;
  return spare;
}

std::string TakeBuffer() {
  std::vector<std::string>& spare = SpareBuffers();
  if (spare.empty()) return std::string();
  std::string buffer = std::move(spare.back());
  spare.pop_back();
  buffer.clear();
  return buffer;
}

void GiveBack(std::string* buffer) {
  std::vector<std::string>& spare = SpareBuffers();
  if (buffer->capacity() < 4096) return;  // small ones cost nothing to make again
  if (spare.size() < kSpareBuffers) {
    spare.push_back(std::move(*buffer));
    return;
  }
  // Keep the largest: swap out the smallest spare if this one is bigger.
  auto smallest = std::min_element(spare.begin(), spare.end(), [](const std::string& a, const std::string& b) {
    return a.capacity() < b.capacity();
  });
  if (smallest->capacity() < buffer->capacity()) smallest->swap(*buffer);
}

}  // namespace

void RecycleMemoryDrives() {
  for (auto& [letter, drive] : Files().memory_drives)
    for (auto& [key, node] : drive.nodes) GiveBack(&node.data);
}

bool OnMemoryDrive(const char* windows_path, MemoryPath* out) {
  // An absolute path, the usual one, is read where it stands rather than copied.
  std::string made;
  const char* path = windows_path;
  if (!IsAbsoluteWindowsPath(path)) {
    made = AbsoluteWindowsPath(windows_path);
    path = made.c_str();
  }
  std::size_t size = std::strlen(path);
  if (size < 2) return false;
  char letter = static_cast<char>(path[0] & ~0x20);
  auto it = Files().memory_drives.find(letter);
  if (it == Files().memory_drives.end()) return false;
  out->drive = &it->second;
  out->key.clear();
  out->key.reserve(size);
  out->wants_folder = size > 3 && (path[size - 1] == '\\' || path[size - 1] == '/');
  // The key is built in place (no list of parts): every file call of a run
  // comes through here.
  const char* end = path + size;
  for (const char* start = path + 2; start <= end;) {
    const char* stop = start;
    while (stop < end && *stop != '\\' && *stop != '/') ++stop;
    std::size_t length = static_cast<std::size_t>(stop - start);
    if (length == 2 && start[0] == '.' && start[1] == '.') {
      std::size_t cut = out->key.rfind('/');
      out->key.erase(cut == std::string::npos ? 0 : cut);  // one up, never above the root
    } else if (length != 0 && !(length == 1 && start[0] == '.')) {
      if (!out->key.empty()) out->key += '/';
      out->key.append(start, length);
    }
    start = stop + 1;
  }
  return true;
}

MemoryPath& ScratchPath() {
  thread_local MemoryPath scratch;
  return scratch;
}

const MemoryNode* FindMemoryNode(const MemoryPath& path) {
  if (path.key.empty()) return &path.drive->root;
  auto it = path.drive->nodes.find(path.key);
  if (it == path.drive->nodes.end()) return nullptr;
  if (path.wants_folder && !it->second.directory) return nullptr;  // "file\" names nothing
  return &it->second;
}

HANDLE MemoryCreateFile(MemoryPath path, DWORD access, DWORD disposition, DWORD flags) {
  const MemoryNode* node = FindMemoryNode(path);
  bool folder = node && node->directory;
  if (folder ? !(flags & FILE_FLAG_BACKUP_SEMANTICS) || disposition != OPEN_EXISTING || path.key.empty()
             : path.key.empty() || path.wants_folder)
    return INVALID_HANDLE_VALUE;
  if (!node) {
    if ((disposition != CREATE_ALWAYS && disposition != CREATE_NEW) || !IsFolder(*path.drive, ParentKey(path.key)))
      return INVALID_HANDLE_VALUE;
    MemoryNode made;
    made.id = ++path.drive->last_id;
    made.data = TakeBuffer();
    path.drive->nodes[path.key] = std::move(made);
  } else if (disposition == CREATE_NEW) {
    return INVALID_HANDLE_VALUE;
  } else if (disposition == CREATE_ALWAYS) {
    path.drive->nodes[path.key].data.clear();
  }
  auto* object = MakeHandle(HandleObject::File);
  object->memory = path.drive;
  object->memory_key = std::move(path.key);
  object->writable = !folder && (access & GENERIC_WRITE) != 0;
  object->readable = !folder && (access & GENERIC_READ) != 0;
  return object;
}

MemoryNode* MemoryNodeOf(HandleObject* object) {
  auto it = object->memory->nodes.find(object->memory_key);
  return it == object->memory->nodes.end() ? nullptr : &it->second;
}

MemoryNode* MemoryFileOf(HandleObject* object) {
  auto it = object->memory->nodes.find(object->memory_key);
  return it == object->memory->nodes.end() || it->second.directory ? nullptr : &it->second;
}

bool MemoryRead(HandleObject* object, void* buffer, DWORD count, DWORD* got) {
  MemoryNode* node = MemoryFileOf(object);
  *got = 0;
  if (!node || !object->readable) return false;
  *got = ReadAt(node->data, &object->position, buffer, count);
  return true;
}

bool MemoryWrite(HandleObject* object, const void* buffer, DWORD count, DWORD* put) {
  MemoryNode* node = MemoryFileOf(object);
  *put = 0;
  if (!node || !object->writable) return false;
  std::size_t at = static_cast<std::size_t>(object->position);
  if (node->data.size() < at + count) node->data.resize(at + count, '\0');
  std::memcpy(&node->data[at], buffer, count);
  object->position += count;
  *put = count;
  return true;
}

long long MemoryFileSize(HandleObject* object) {
  MemoryNode* node = MemoryFileOf(object);
  return node ? static_cast<long long>(node->data.size()) : -1;
}

bool MemoryDelete(const MemoryPath& path) {
  const MemoryNode* node = FindMemoryNode(path);
  if (!node || node->directory) return false;
  GiveBack(&path.drive->nodes[path.key].data);
  path.drive->nodes.erase(path.key);
  return true;
}

bool MemoryMakeFolder(const MemoryPath& path) {
  if (path.key.empty() || FindMemoryNode(path) || path.drive->nodes.count(path.key) ||
      !IsFolder(*path.drive, ParentKey(path.key)))
    return false;
  MemoryNode folder;
  folder.directory = true;
  folder.id = ++path.drive->last_id;
  path.drive->nodes[path.key] = folder;
  return true;
}

bool MemoryRemoveFolder(const MemoryPath& path) {
  const MemoryNode* node = FindMemoryNode(path);
  if (path.key.empty() || !node || !node->directory) return false;
  auto next = path.drive->nodes.upper_bound(path.key + "/");
  if (next != path.drive->nodes.end() && next->first.compare(0, path.key.size() + 1, path.key + "/") == 0)
    return false;  // not empty
  path.drive->nodes.erase(path.key);
  return true;
}

std::vector<std::pair<std::string, const MemoryNode*>> MemoryChildren(const MemoryPath& folder) {
  std::vector<std::pair<std::string, const MemoryNode*>> out;
  std::string prefix = folder.key.empty() ? "" : folder.key + "/";
  for (auto it = folder.drive->nodes.lower_bound(prefix); it != folder.drive->nodes.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    std::string rest = it->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) out.emplace_back(rest, &it->second);
  }
  return out;
}

}  // namespace internal

void SetMemoryDrive(char letter) {
  internal::MemoryDrive& drive = internal::Files().memory_drives[static_cast<char>(letter & ~0x20)];
  for (auto& [key, node] : drive.nodes) internal::GiveBack(&node.data);
  drive.nodes.clear();
  drive.root.directory = true;
}

bool WriteMemoryFile(const std::string& windows_path, const std::string& bytes) {
  internal::MemoryPath path;
  if (!internal::OnMemoryDrive(windows_path, &path)) return false;
  HANDLE file = internal::MemoryCreateFile(std::move(path), GENERIC_WRITE, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  internal::MemoryFileOf(static_cast<internal::HandleObject*>(file))->data.assign(bytes);
  delete static_cast<internal::HandleObject*>(file);
  return true;
}

bool ReadMemoryFile(const std::string& windows_path, std::string* bytes) {
  internal::MemoryPath& path = internal::ScratchPath();
  if (!internal::OnMemoryDrive(windows_path, &path)) return false;
  const internal::MemoryNode* node = internal::FindMemoryNode(path);
  if (!node || node->directory) return false;
  *bytes = node->data;
  return true;
}

void VisitMemoryTree(char letter, const std::function<void(const std::string& key, bool folder)>& visit) {
  auto it = internal::Files().memory_drives.find(static_cast<char>(letter & ~0x20));
  if (it == internal::Files().memory_drives.end()) return;
  for (const auto& [key, node] : it->second.nodes) visit(key, node.directory);
}

std::vector<std::string> MemoryTree(char letter) {
  std::vector<std::string> out;
  VisitMemoryTree(letter, [&out](const std::string& key, bool folder) { out.push_back(folder ? key + "/" : key); });
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace standin
