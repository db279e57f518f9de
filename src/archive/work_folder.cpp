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

// Opens the folder just made at `path` with a handle that shares reading and
// writing but not deleting: no other process can delete or rename it while the
// handle is open (Windows and Wine's server both refuse). Then checks what the
// path names: a folder, and not a reparse point. A link swapped in before the open
// is held as itself on Windows (FILE_FLAG_OPEN_REPARSE_POINT) and cannot leave,
// so the check sees it. Records the folder with its handle in CreatedDirs.
bool HoldFolder(const char* path) {
  HANDLE folder = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  DWORD kind = GetFileAttributesA(path) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  if (kind == FILE_ATTRIBUTE_DIRECTORY && core::AppendPath(&g_Setup.CreatedDirs, path, folder)) return true;
  CloseHandle(folder);
  return false;
}

// Writes the name of attempt 1, 2, ... at `name`: "$Pellmor.Tmp", then
// "$Pellmor-2.Tmp" and so on.
void NameWorkFolder(char* name, u32 attempt) {
  const char* source = core::kWorkFolderName;
  for (u32 i = 0; i < kNameStem; ++i) *name++ = *source++;
  if (attempt > 1) {
    *name++ = '-';
    if (attempt >= 10) *name++ = static_cast<char>('0' + attempt / 10);
    *name++ = static_cast<char>('0' + attempt % 10);
  }
  while ((*name++ = *source++) != '\0') {
  }
}

}  // namespace

bool CreateWorkFolder() {
  char* work = g_Setup.WorkDir;
  core::StripBackslash(work);
  if (g_Setup.Args.ExtractFolder) {
    // The deployer's folder (/X:folder): made with its parents when missing,
    // else taken as it stands when it is a folder and no reparse point.
    core::MakeDirectories(work, nullptr);
    if (HoldFolder(work)) return true;
    core::ShowProblem(core::kTextExtractFolder, work, core::kCaptionError);
    return false;
  }
  u32 base = core::PCharLength(work);
  while (base > 0 && work[base - 1] != '\\') --base;  // the folder's own name begins here
  if (base + core::kLongestWorkFolderName >= core::kWorkDirSize) base = core::kWorkDirSize;  // no room: none made

  SECURITY_ATTRIBUTES security;
  security.nLength = sizeof security;
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = FALSE;
  bool ready = base < core::kWorkDirSize &&
               (!g_Setup.Elevated || ConvertStringSecurityDescriptorToSecurityDescriptorA(
                                         kProtectedFolder, SDDL_REVISION_1, &security.lpSecurityDescriptor, nullptr));
  bool made = false;
  for (u32 attempt = 1; ready && !made && attempt <= core::kWorkFolderTries; ++attempt) {
    if (attempt > 1) NameWorkFolder(work + base, attempt);
    made = CreateDirectoryA(work, g_Setup.Elevated ? &security : nullptr) != FALSE;
  }
  LocalFree(security.lpSecurityDescriptor);
  if (!made) {
    if (base < core::kWorkDirSize) work[base] = '\0';  // the temp path, to name in the message
    core::ShowProblem(core::kTextNoWorkFolder, work, core::kCaptionError);
    return false;
  }
  if (!HoldFolder(work)) {
    core::ShowProblem(core::kTextWorkFolderLink, work, core::kCaptionError);
    return false;
  }
  return true;
}

bool MakeWorkDirectories(const char* directory) {
  char path[core::kPathSize];
  u32 n = core::PCharLength(directory);
  u32 work_length = core::PCharLength(g_Setup.WorkDir);
  if (n + 1 > sizeof path || n < work_length) return false;  // never so for a target path below WorkDir
  // A folder the run made had its parents checked when it was made, and every
  // one of them is held since: the usual case (the entry before was in the same
  // folder) takes one look-up, not one per level.
  if (IsOwnFolder(directory)) return true;
  // The deepest folder on the way that is the run's own, WorkDir at the least:
  // its parents are the run's too. Looked for from the folder upwards, it is the
  // one made last of them, which the search (newest first) meets soonest.
  platform::CopyBytes(path, directory, n + 1);
  u32 own = n;
  do {
    while (own > work_length && path[own] != '\\') --own;
    path[own] = '\0';
  } while (own > work_length && !IsOwnFolder(path));
  // Each folder below it in turn, parents first, made now.
  platform::CopyBytes(path, directory, n + 1);
  bool made = true;
  for (u32 i = own + 1; made && i <= n; ++i) {
    if (i < n && path[i] != '\\') continue;
    path[i] = '\0';
    made = CreateDirectoryA(path, nullptr) && HoldFolder(path);
    path[i] = directory[i];
  }
  if (made && IsOwnFolder(path)) return true;
  // A file standing at the folder's name is left to the walk's own failure, as
  // when a file is in the way of any folder; a folder or link the run did not
  // make, or a folder missing, is named.
  DWORD attributes = GetFileAttributesA(directory);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    core::ShowBox(directory, core::kCaptionDirectory);
  return false;
}

// Entries of one folder mostly follow each other: the folder found last is
// compared first, before the search through every folder the run made.
bool IsOwnFolder(const char* path) {
  const core::PathList& dirs = g_Setup.CreatedDirs;
  u32 last = g_Setup.LastOwnFolder;
  if (last < dirs.Count && lstrcmpiA(dirs.Items[last], path) == 0) return true;
  i32 found = core::FindPath(&dirs, path);
  if (found < 0) return false;
  g_Setup.LastOwnFolder = static_cast<u32>(found);
  return true;
}

}  // namespace archive
