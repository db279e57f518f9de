// Stand-in for the ntdll calls the installer looks up with GetProcAddress
// (NtCreateFile of a folder in an open folder, NtSetInformationFile marking an
// object for deletion) and for ADVAPI32's random numbers (SystemFunction036).
// Statuses are the documented NTSTATUS values.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/standin_internal.h"

using standin::internal::Files;
using standin::internal::HandleObject;
using standin::internal::MemoryPath;

namespace {

constexpr NTSTATUS kSuccess = 0;
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022u);
constexpr NTSTATUS kNameCollision = static_cast<NTSTATUS>(0xC0000035u);
constexpr NTSTATUS kPathNotFound = static_cast<NTSTATUS>(0xC000003Au);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS kDirectoryNotEmpty = static_cast<NTSTATUS>(0xC0000101u);

HandleObject* AsFile(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  auto* object = static_cast<HandleObject*>(handle);
  return object->kind == HandleObject::File ? object : nullptr;
}

// Only what the installer asks for: a new folder named relative to an open
// folder (FILE_CREATE, FILE_DIRECTORY_FILE), with its security descriptor, and
// its handle from the creation itself. The hook for another process runs after
// the handle exists, as a racing process could act no earlier.
NTSTATUS NTAPI NtCreateFile(HANDLE* out, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes, IO_STATUS_BLOCK* io,
                            LARGE_INTEGER*, ULONG, ULONG share, ULONG disposition, ULONG options, void*, ULONG) {
  HandleObject* root = AsFile(attributes ? attributes->RootDirectory : nullptr);
  if (!root || root->where.empty() || disposition != FILE_CREATE || !(options & FILE_DIRECTORY_FILE) ||
      !attributes->ObjectName)
    return kInvalidParameter;
  std::u16string wide(attributes->ObjectName->Buffer, attributes->ObjectName->Length / 2);
  std::string name = standin::internal::Utf8(wide.c_str());
  if (name.empty() || name.find_first_of("\\/") != std::string::npos) return kInvalidParameter;
  std::string path = root->where;
  if (path.back() != '\\') path += '\\';
  path += name;
  MemoryPath memory;
  if (standin::internal::OnMemoryDrive(path, &memory)) {
    if (!standin::internal::MemoryMakeFolder(memory)) return kNameCollision;
  } else {
    std::string host = standin::internal::MapPath(path);
    if (host.empty()) return kPathNotFound;
    if (mkdir(host.c_str(), 0755) != 0) return errno == EEXIST ? kNameCollision : kPathNotFound;
  }
  if (attributes->SecurityDescriptor)
    Files().directory_security[path] = standin::internal::DescriptorText(attributes->SecurityDescriptor);
  HANDLE made = standin::internal::OpenFile(path.c_str(), access & GENERIC_READ, share, OPEN_EXISTING,
                                            FILE_FLAG_BACKUP_SEMANTICS, false);
  if (made == INVALID_HANDLE_VALUE) return kPathNotFound;
  *out = made;
  if (io) io->Status = kSuccess;
  if (Files().on_directory_created) Files().on_directory_created(path);
  return kSuccess;
}

bool IsEmptyFolder(const std::string& host) {
  DIR* dir = opendir(host.c_str());
  if (!dir) return true;  // not a folder
  bool empty = true;
  while (struct dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  closedir(dir);
  return empty;
}

// FileDispositionInformation only: a handle opened with DELETE marks its object;
// a folder must be empty by then, as on Windows.
NTSTATUS NTAPI NtSetInformationFile(HANDLE handle, IO_STATUS_BLOCK* io, void* information, ULONG length,
                                    FILE_INFORMATION_CLASS kind) {
  HandleObject* object = AsFile(handle);
  if (!object || kind != FileDispositionInformation || length < 1 || !information) return kInvalidParameter;
  if (!(object->access & DELETE) || object->where.empty()) return kAccessDenied;
  bool go = *static_cast<const BOOLEAN*>(information) != 0;
  MemoryPath memory;
  if (go && !standin::internal::OnMemoryDrive(object->where, &memory) &&
      !IsEmptyFolder(standin::internal::MapPath(object->where)))
    return kDirectoryNotEmpty;
  object->delete_on_close = go;
  if (io) io->Status = kSuccess;
  return kSuccess;
}

}  // namespace

namespace standin {
void ScriptRandom(std::vector<unsigned char> bytes) { Files().random_bytes = std::move(bytes); }
void ProvideNativeCalls(bool provide) { Files().native_calls = provide; }

namespace internal {
FARPROC NativeCall(const char* name) {
  if (std::strcmp(name, "NtCreateFile") == 0) return reinterpret_cast<FARPROC>(&NtCreateFile);
  if (std::strcmp(name, "NtSetInformationFile") == 0) return reinterpret_cast<FARPROC>(&NtSetInformationFile);
  return nullptr;
}
}  // namespace internal
}  // namespace standin

BOOLEAN SystemFunction036(void* buffer, ULONG length) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::vector<unsigned char>& scripted = Files().random_bytes;
  for (ULONG i = 0; i < length; ++i) {
    if (!scripted.empty()) {
      out[i] = scripted.front();
      scripted.erase(scripted.begin());
    } else {
      out[i] = static_cast<unsigned char>(++Files().random_counter * 0x9Du);
    }
  }
  return 1;
}
