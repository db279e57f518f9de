// The working folder and the folders below it: created by this run, held, never a
// reparse point.
#include "archive/work_folder.h"

#include "core/messages.h"
#include "core/path_utils.h"
#include "core/problem_box.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/win32.h"

namespace archive {
namespace {

using core::g_Setup;

// The working folder's protection in an elevated run: a DACL that inherits nothing
// from the temp folder (P) and grants full access (FA) to SYSTEM (SY) and to the
// Administrators group (BA), inherited by the files (OI) and folders (CI) below.
// An unelevated process of the same user is neither: it can neither plant a link
// in the folder nor swap a file the setup engine will read.
constexpr char kProtectedFolder[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr u32 kNameStem = 8;  // "$Pellmor", the part of kWorkFolderName before ".Tmp"
static_assert(core::kWorkFolderTries <= 99, "two digits at most");
// Random names after the fixed ones: a few, in case one is taken by chance.
constexpr u32 kLastAttempt = core::kWorkFolderTries + 8;


FARPROC NativeCall(const char* name) { return GetProcAddress(GetModuleHandleA("ntdll.dll"), name); }

// Makes the folder `name` (`length` characters of the ANSI code page, no
// separator) in the folder `parent` is open on, and returns the handle of that
// creation itself, sharing reading and writing but not deleting: the handle is
// on the folder made, whatever another process does with the name meanwhile, and
// no other process can delete or rename that folder while it is open. Anything
// at all of that name (a folder, a file, a link, any case of it) makes it fail.
// INVALID_HANDLE_VALUE on failure.
HANDLE MakeFolderIn(HANDLE parent, const char* name, u32 length, void* descriptor) {
  using CreateFn = NTSTATUS(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*, IO_STATUS_BLOCK*, LARGE_INTEGER*, ULONG,
                                    ULONG, ULONG, ULONG, void*, ULONG);
  auto create = reinterpret_cast<CreateFn>(NativeCall("NtCreateFile"));
  WCHAR wide[core::kPathSize];
  int n = MultiByteToWideChar(CP_ACP, 0, name, static_cast<int>(length), wide, core::kPathSize);
  UNICODE_STRING text = {static_cast<u16>(2 * n), static_cast<u16>(2 * n), wide};
  OBJECT_ATTRIBUTES attributes = {};  // the 64-bit layout has padding members of its own
  attributes.Length = sizeof attributes;
  attributes.RootDirectory = parent;
  attributes.ObjectName = &text;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  attributes.SecurityDescriptor = descriptor;
  IO_STATUS_BLOCK status;
  HANDLE folder = INVALID_HANDLE_VALUE;
  if (n <= 0 || !create ||
      create(&folder, GENERIC_READ | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
             FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT,
             nullptr, 0) < 0)
    return INVALID_HANDLE_VALUE;
  return folder;
}

// Makes `folder` (open on the folder at `path`) the deepest held level: recorded
// in CreatedDirs with its identity when the run has just made it (`made`), else
// taken only when its identity is that of a folder the run made before. False,
// with the handle closed, otherwise.
bool Keep(HANDLE folder, const char* path, bool made) {
  u32 depth = g_Setup.HeldDepth;
  core::PathList& dirs = g_Setup.CreatedDirs;
  BY_HANDLE_FILE_INFORMATION info;
  i32 index = -1;
  bool own_folder = made;
  if (depth < core::kMaxHeldFolders && GetFileInformationByHandle(folder, &info)) {
    core::FileId id = core::IdOf(info);
    if (!made) index = core::FindOwn(id, &own_folder);
    else if (core::AppendPath(&dirs, path, &id) && core::RememberOwn(true, dirs.Count - 1)) index = dirs.Count - 1;
  }
  if (index < 0 || !own_folder) {
    CloseHandle(folder);
    return false;
  }
  g_Setup.HeldFolders[depth] = folder;
  g_Setup.HeldIndex[depth] = static_cast<u32>(index);
  g_Setup.HeldDepth = depth + 1;
  return true;
}

// Holds the folder that stands at `path` when it is one the run made: opened as
// itself even when it is a link (FILE_FLAG_OPEN_REPARSE_POINT), not a reparse
// point by its attributes, and of a run's folder's identity (a link, or another
// folder put in its place, is neither).
bool HoldOwnFolder(const char* path) {
  HANDLE folder = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  if ((GetFileAttributesA(path) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
      FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(folder);
    return false;
  }
  return Keep(folder, path, false);
}

// True when `folder` is `path` or a folder above it.
bool Contains(const char* folder, const char* path) {
  while (*folder != '\0' && *folder == *path) ++folder, ++path;
  return *folder == '\0' && (*path == '\0' || *path == '\\');
}

// Writes the name of attempt 1, 2, ... at `name`: "$Pellmor.Tmp", then
// "$Pellmor-2.Tmp" to "$Pellmor-99.Tmp", then (kWorkFolderTries on) names with
// eight random hexadecimal digits, "$Pellmor-1f0c9a7e.Tmp", which no other
// process can have taken in advance. False when no random number can be had.
bool NameWorkFolder(char* name, u32 attempt) {
  const char* source = core::kWorkFolderName;
  for (u32 i = 0; i < kNameStem; ++i) *name++ = *source++;
  if (attempt > core::kWorkFolderTries) {
    u32 random = 0;
    if (!SystemFunction036(&random, sizeof random)) return false;
    *name++ = '-';
    for (u32 shift = 32; shift > 0;) {
      shift -= 4;
      *name++ = "0123456789abcdef"[(random >> shift) & 15];
    }
  } else if (attempt > 1) {
    *name++ = '-';
    if (attempt >= 10) *name++ = static_cast<char>('0' + attempt / 10);
    *name++ = static_cast<char>('0' + attempt % 10);
  }
  while ((*name++ = *source++) != '\0') {
  }
  return true;
}

}  // namespace

bool CreateWorkFolder() {
  LetGoOfFolders();  // a run before this one (hosts that run the code again) let go
  char* work = g_Setup.WorkDir;
  core::StripBackslash(work);
  if (g_Setup.Args.ExtractFolder) {
    // The deployer's folder (/X:folder): made with its parents when missing,
    // else taken as it stands when it is a folder and no reparse point; held as
    // the run's top level. One that was there before is not the run's to delete:
    // with no identity recorded, a clean-up passes it over.
    bool existed = GetFileAttributesA(work) != INVALID_FILE_ATTRIBUTES;
    core::MakeDirectories(work, nullptr);
    HANDLE folder = CreateFileA(work, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder != INVALID_HANDLE_VALUE &&
        (GetFileAttributesA(work) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != FILE_ATTRIBUTE_DIRECTORY) {
      CloseHandle(folder);
      folder = INVALID_HANDLE_VALUE;
    }
    if (folder != INVALID_HANDLE_VALUE && Keep(folder, work, true)) {
      if (existed) platform::FillBytes(&g_Setup.CreatedDirs.Ids[0], 0, sizeof g_Setup.CreatedDirs.Ids[0]);
      return true;
    }
    core::ShowProblem(core::kTextExtractFolder, work, core::kCaptionError);
    return false;
  }
  u32 base = core::PCharLength(work);
  while (base > 0 && work[base - 1] != '\\') --base;  // the folder's own name begins here
  // The temp folder, open while the working folder is made in it; none without
  // room for the names.
  HANDLE parent = INVALID_HANDLE_VALUE;
  if (base + core::kLongestWorkFolderName < core::kWorkDirSize) {
    work[base] = '\0';
    parent = CreateFileA(work, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  void* descriptor = nullptr;
  bool ready = parent != INVALID_HANDLE_VALUE &&
               (!g_Setup.Elevated || ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                         kProtectedFolder, SDDL_REVISION_1, &descriptor, nullptr));
  HANDLE folder = INVALID_HANDLE_VALUE;
  for (u32 attempt = 1; ready && folder == INVALID_HANDLE_VALUE && attempt <= kLastAttempt; ++attempt) {
    if (attempt > core::kWorkFolderTries && base + core::kRandomWorkFolderName >= core::kWorkDirSize) break;
    ready = NameWorkFolder(work + base, attempt);
    if (ready) folder = MakeFolderIn(parent, work + base, core::PCharLength(work + base), descriptor);
  }
  LocalFree(descriptor);
  if (parent != INVALID_HANDLE_VALUE) CloseHandle(parent);
  if (folder != INVALID_HANDLE_VALUE && Keep(folder, work, true)) return true;
  if (base + core::kLongestWorkFolderName < core::kWorkDirSize) work[base] = '\0';  // the temp path, for the message
  core::ShowProblem(core::kTextNoWorkFolder, work, core::kCaptionError);
  return false;
}

bool MakeWorkDirectories(const char* directory) {
  char path[core::kPathSize];
  u32 n = core::PCharLength(directory);
  if (n + 1 > sizeof path || g_Setup.HeldDepth == 0) return false;  // never so below a made WorkDir
  // Levels held that are not on the way to `directory` are let go, deepest first;
  // the working folder stays. The usual case (the entry before was in the same
  // folder) keeps every level and makes nothing.
  const core::PathList& dirs = g_Setup.CreatedDirs;
  while (g_Setup.HeldDepth > 1 && !Contains(dirs.Items[g_Setup.HeldIndex[g_Setup.HeldDepth - 1]], directory))
    CloseHandle(g_Setup.HeldFolders[--g_Setup.HeldDepth]);
  if (!Contains(dirs.Items[g_Setup.HeldIndex[0]], directory)) return false;  // never so for a path below WorkDir
  // Each level below the deepest one held, parents first: made now in the level
  // above it, or, when its name exists, the run's own folder from before.
  platform::CopyBytes(path, directory, n + 1);
  bool entered = true;
  u32 start = core::PCharLength(dirs.Items[g_Setup.HeldIndex[g_Setup.HeldDepth - 1]]) + 1;
  for (u32 i = start; entered && i <= n; ++i) {
    if (i < n && path[i] != '\\') continue;
    path[i] = '\0';
    HANDLE made = MakeFolderIn(g_Setup.HeldFolders[g_Setup.HeldDepth - 1], path + start, i - start, nullptr);
    entered = made != INVALID_HANDLE_VALUE ? Keep(made, path, true) : HoldOwnFolder(path);
    if (!entered) break;  // path names the folder that could not be entered
    path[i] = directory[i];
    start = i + 1;
  }
  if (entered) return true;
  // A file the package wrote before, at the name of a folder on the way ("a",
  // then "a/b"), is named as such.
  if (core::FindPath(&g_Setup.ExtractedFiles, path) >= 0) {
    core::ShowProblem(core::kTextFolderIsFile, path, core::kCaptionArchiveNoBlank);
    return false;
  }
  // Any other file standing at the folder's name is left to the walk's own
  // failure, as when a file is in the way of any folder; a folder or link the run
  // did not make, or a folder missing, is named.
  DWORD attributes = GetFileAttributesA(directory);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    core::ShowBox(directory, core::kCaptionDirectory);
  return false;
}

void LetGoOfFolders() {
  while (g_Setup.HeldDepth > 0) CloseHandle(g_Setup.HeldFolders[--g_Setup.HeldDepth]);
}

bool DeleteOwn(const char* path, const core::FileId& id) {
  using SetInformationFn = NTSTATUS(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);
  auto set_information = reinterpret_cast<SetInformationFn>(NativeCall("NtSetInformationFile"));
  HANDLE object = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (object == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOLEAN go = TRUE;  // FILE_DISPOSITION_INFORMATION: one BOOLEAN, DeleteFile
  IO_STATUS_BLOCK status;
  bool marked = GetFileInformationByHandle(object, &info) && core::SameId(core::IdOf(info), id) && set_information &&
                set_information(object, &status, &go, sizeof go, FileDispositionInformation) >= 0;
  CloseHandle(object);
  return marked;
}

}  // namespace archive
