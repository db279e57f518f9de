// Stand-in for FindFirstFileA/FindClose: '*' and '?' in the last component, matched
// without regard to case; "*.*" lists everything, "." and ".." included (as Windows
// lists them in every directory but a drive root). A name without wildcards finds
// itself when it exists (exact case: the host file system decides); an empty last
// component (a trailing separator) finds nothing.
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "platform/posix/standin_internal.h"

using standin::internal::HandleObject;
using standin::internal::MakeHandle;
using standin::internal::MapPath;

namespace {

bool Matches(const char* pattern, const char* name) {
  if (*pattern == '\0') return *name == '\0';
  if (*pattern == '*') return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
  if (*name == '\0') return false;
  if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*name)))
    return false;
  return Matches(pattern + 1, name + 1);
}

WIN32_FIND_DATAA Describe(const std::string& host, const std::string& name) {
  WIN32_FIND_DATAA data{};
  struct stat info;
  if (stat(host.c_str(), &info) == 0) {
    data.dwFileAttributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    data.nFileSizeLow = static_cast<DWORD>(info.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(info.st_size) >> 32);
  }
  std::strncpy(data.cFileName, name.c_str(), MAX_PATH - 1);
  return data;
}

WIN32_FIND_DATAA DescribeMemory(const char* name, const standin::internal::MemoryNode* node) {
  WIN32_FIND_DATAA data{};
  data.dwFileAttributes = node->directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data.nFileSizeLow = static_cast<DWORD>(node->data.size());
  std::strncpy(data.cFileName, name, MAX_PATH - 1);
  return data;
}

// The same search with wildcards on a memory drive: `folder` is the one searched.
bool SearchMemory(const standin::internal::MemoryPath& folder, std::string last,
                  std::vector<WIN32_FIND_DATAA>* results) {
  using standin::internal::MemoryNode;
  auto describe = [](const std::string& name, const MemoryNode* node) { return DescribeMemory(name.c_str(), node); };
  const MemoryNode* node = standin::internal::FindMemoryNode(folder);
  if (!node || !node->directory) return false;
  if (last == "*.*") last = "*";
  if (!folder.key.empty()) {
    for (const char* dots : {".", ".."})
      if (Matches(last.c_str(), dots)) results->push_back(describe(dots, node));
  }
  for (const auto& [name, child] : standin::internal::MemoryChildren(folder))
    if (Matches(last.c_str(), name.c_str())) results->push_back(describe(name, child));
  return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found) {
  // The usual pattern is a whole path already, and is read where it stands.
  std::string made;
  const char* whole = pattern;
  if (!standin::internal::IsAbsoluteWindowsPath(pattern)) {
    made = standin::internal::AbsoluteWindowsPath(pattern);
    whole = made.c_str();
  }
  const char* last_part = whole;  // the last component
  for (const char* at = whole; *at != '\0'; ++at)
    if (*at == '\\' || *at == '/') last_part = at + 1;
  if (*last_part == '\0') return INVALID_HANDLE_VALUE;
  const bool exact = std::strpbrk(last_part, "*?") == nullptr;
  // Whether a name exists on a memory drive, the usual search: answered from
  // the path with no copies.
  standin::internal::MemoryPath& memory = standin::internal::ScratchPath();
  if (exact && standin::internal::OnMemoryDrive(whole, &memory)) {
    const standin::internal::MemoryNode* node = standin::internal::FindMemoryNode(memory);
    if (!node) return INVALID_HANDLE_VALUE;
    *found = DescribeMemory(last_part, node);
    return MakeHandle(HandleObject::Search);
  }
  std::string windows = whole;
  std::string last = last_part;
  std::string directory = windows.substr(0, windows.size() - last.size());
  std::vector<WIN32_FIND_DATAA> results;
  bool on_memory = !exact && standin::internal::OnMemoryDrive(directory, &memory);
  std::string host_directory = on_memory ? std::string() : MapPath(directory);
  if (!on_memory && host_directory.empty()) return INVALID_HANDLE_VALUE;

  if (on_memory) {
    if (!SearchMemory(memory, last, &results)) return INVALID_HANDLE_VALUE;
  } else if (exact) {
    std::string host = MapPath(windows);
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return INVALID_HANDLE_VALUE;
    results.push_back(Describe(host, last));
  } else {
    if (last == "*.*") last = "*";
    DIR* dir = opendir(host_directory.c_str());
    if (!dir) return INVALID_HANDLE_VALUE;
    bool drive_root = directory.size() <= 3;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (drive_root && (name == "." || name == "..")) continue;
      if (Matches(last.c_str(), name.c_str())) results.push_back(Describe(host_directory + "/" + name, name));
    }
    closedir(dir);
  }
  if (results.empty()) return INVALID_HANDLE_VALUE;
  *found = results.front();
  auto* object = MakeHandle(HandleObject::Search);
  object->found.assign(results.begin() + 1, results.end());
  return object;
}

BOOL FindClose(HANDLE search) {
  auto* object = static_cast<HandleObject*>(search);
  if (search == nullptr || search == INVALID_HANDLE_VALUE || object->kind != HandleObject::Search) return FALSE;
  delete object;
  return TRUE;
}
