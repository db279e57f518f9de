// Path and file utilities over NUL-terminated byte strings in the ANSI code page.
#include "core/path_utils.h"

#include "platform/memory.h"
#include "platform/win32.h"

namespace core {

using core::g_Setup;

// Counts up to the first NUL, and stops at 0xFFFF so that the length always fits a u16, even for a
// string with no NUL within that range.
u16 PCharLength(const char* buffer) {
  u16 n = 0;
  while (buffer[n] != '\0' && n < 0xFFFF) ++n;
  return n;
}

// Only the low 32 bits of the position are passed, since the high part is null. Any failure leaves
// FilePos at -1, which callers can test in place of the returned offset.
void SeekPackage(i32 position, u16 method) {
  DWORD result = SetFilePointer(g_Setup.PackageFile, position, nullptr, method);
  g_Setup.FilePos = result == INVALID_SET_FILE_POINTER ? -1 : static_cast<i32>(result);
}

// Returns true without writing when the text already ends in '\'. Otherwise it needs room for both
// the '\' and the NUL: "abc" with capacity 4 gives 3 + 2 > 4, so false and the buffer is
// unchanged.
bool AppendBackslash(char* buffer, u32 capacity) {
  u16 n = PCharLength(buffer);
  if (n > 0 && buffer[n - 1] == '\\') return true;
  if (static_cast<u32>(n) + 2 > capacity) return false;
  buffer[n] = '\\';
  buffer[n + 1] = '\0';
  return true;
}

char* StripBackslash(char* buffer) {
  u16 n = PCharLength(buffer);
  if (n > 0 && buffer[n - 1] == '\\') buffer[n - 1] = '\0';
  return buffer;
}

char* SlashesToBackslashes(char* buffer) {
  for (char* p = buffer; *p != '\0'; ++p)
    if (*p == '/') *p = '\\';
  return buffer;
}

// Stops at `length` or at the first zero byte, whichever comes first. When the text plus its NUL
// does not fit, `out` is emptied (if it has any room) and -1 is returned.
i32 BufferToString(const u8* buffer, u32 length, char* out, u32 capacity) {
  u32 n = 0;
  while (n < length && buffer[n] != 0) ++n;
  if (n + 1 > capacity) {
    if (capacity > 0) out[0] = '\0';
    return -1;
  }
  platform::CopyBytes(out, buffer, n);
  out[n] = '\0';
  return static_cast<i32>(n);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void CopyPrefix(const char* path, u32 count, char* out, u32 capacity) {
  if (capacity == 0) return;
  if (count > capacity - 1) count = capacity - 1;
  platform::CopyBytes(out, path, count);
  out[count] = '\0';
}

}  // namespace

void PathDirectory(const char* path, char* out, u32 capacity) {
  u32 n = PCharLength(path);
  bool has_colon = false;
  u32 last = 0;  // position of the last separator, counted from 1; 0 = none
  for (u32 i = 0; i < n; ++i) {
    if (path[i] == ':') has_colon = true;
    if (IsSeparator(path[i]) || path[i] == ':') last = i + 1;
  }
  // Takes "C:\a\b" to "C:\a", and "C:\a" to "C:\". The separator before a drive root is kept,
  // while any other trailing separator is dropped. A path with no separator or colon gives "".
  if (n == 3 && has_colon) return CopyPrefix(path, n, out, capacity);  // a drive root keeps its '\'
  if (last > 0 && IsSeparator(path[last - 1]) && !(last == 3 && path[1] == ':')) --last;
  CopyPrefix(path, last, out, capacity);
}

// Returns what follows the last separator or colon, cut to 255 characters and then to `capacity`.
void PathFileName(const char* path, char* out, u32 capacity) {
  u32 n = PCharLength(path);
  u32 start = 0;
  for (u32 i = 0; i < n; ++i)
    if (IsSeparator(path[i]) || path[i] == ':') start = i + 1;
  u32 count = n - start;
  if (count > 255) count = 255;
  CopyPrefix(path + start, count, out, capacity);
}

// Not const, because the search turns every '/' in `path` into '\'. A trailing '\' searches
// "path\*.*", so a folder is found through its contents instead.
bool PathExists(char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search;
  u16 n = PCharLength(path);
  if (n == 0) return false;
  if (path[n - 1] == '\\') {
    char pattern[kFindPatternSize];
    if (static_cast<u32>(n) + 4 > kFindPatternSize) return false;  // "*.*" and NUL must fit
    platform::CopyBytes(pattern, path, n);
    platform::CopyBytes(pattern + n, "*.*", 4);
    search = FindFirstFileA(SlashesToBackslashes(pattern), &found);
  } else {
    search = FindFirstFileA(SlashesToBackslashes(path), &found);
  }
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

// Recurses on the parent before creating `copy`, so folders are made from the top down. It stops
// at anything shorter than three characters ("C:") and at any path that already exists. Only
// folders that CreateDirectoryA actually made are recorded in `created`.
void MakeDirectories(const char* path, core::PathList* created) {
  char copy[core::kPathSize];
  u16 n = PCharLength(path);
  if (n + 1u > sizeof copy) return;
  platform::CopyBytes(copy, path, n + 1u);
  if (n > 0 && copy[n - 1] == '\\') copy[--n] = '\0';
  if (n < 3 || PathExists(copy)) return;
  char parent[core::kPathSize];
  PathDirectory(copy, parent, sizeof parent);
  if (PCharLength(parent) < n) MakeDirectories(parent, created);  // always shorter: no endless descent
  if (CreateDirectoryA(copy, nullptr) && created) AppendPath(created, copy);
}

// The list grows 64, 128, 256 and so on. If the new block or the copy cannot be allocated, it
// returns false and leaves the list as it was. With no `id`, the slot's identity is all zero
// bytes.
bool AppendPath(core::PathList* list, const char* path, const FileId* id) {
  if (list->Count == list->Capacity) {
    // Paths and their identities live in one block: Capacity pointers, then Capacity ids.
    u32 capacity = list->Capacity ? list->Capacity * 2 : 64;
    auto** items = static_cast<char**>(platform::Alloc(capacity * (sizeof(char*) + sizeof(FileId))));
    if (!items) return false;
    auto* ids = reinterpret_cast<FileId*>(items + capacity);
    if (list->Items) {
      platform::CopyBytes(items, list->Items, list->Count * sizeof(char*));
      platform::CopyBytes(ids, list->Ids, list->Count * sizeof(FileId));
      platform::Free(list->Items);
    }
    list->Items = items;
    list->Ids = ids;
    list->Capacity = capacity;
  }
  u16 n = PCharLength(path);
  auto* copy = static_cast<char*>(platform::Alloc(n + 1u));
  if (!copy) return false;
  platform::CopyBytes(copy, path, n + 1u);
  if (id) {
    list->Ids[list->Count] = *id;
  } else {
    platform::FillBytes(&list->Ids[list->Count], 0, sizeof(FileId));
  }
  list->Items[list->Count++] = copy;
  return true;
}

// Searches from the newest entry back, ignoring case, so the last of any duplicates wins.
i32 FindPath(const core::PathList* list, const char* path) {
  for (u32 i = list->Count; i > 0; --i)
    if (lstrcmpiA(list->Items[i - 1], path) == 0) return static_cast<i32>(i - 1);
  return -1;
}

// Ids shares the Items block, so freeing Items releases both.
void ReleasePaths(core::PathList* list) {
  for (u32 i = 0; i < list->Count; ++i) platform::Free(list->Items[i]);
  platform::Free(list->Items);
  list->Items = nullptr;
  list->Ids = nullptr;
  list->Count = 0;
  list->Capacity = 0;
}

// The identity is the volume serial plus the 64-bit file index, not the name.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool SameId(const FileId& a, const FileId& b) {
  return a.Volume == b.Volume && a.IndexHigh == b.IndexHigh && a.IndexLow == b.IndexLow;
}

namespace {

// The identity an OwnIndex slot value (1 + (index << 1 | folder)) stands for.
const FileId& SlotId(u32 value) {
  // Value 0 marks an empty slot, hence the +1. For example, file 5 is stored as 11 and folder 5 as
  // 12; decoding 12 gives (12-1)&1 = 1, a folder, and (12-1)>>1 = 5.
  const PathList& list = (value - 1) & 1 ? g_Setup.CreatedDirs : g_Setup.ExtractedFiles;
  return list.Ids[(value - 1) >> 1];
}

// The slot of `id` in a table of `slots` (a power of two): where it is, or the
// empty one where it goes (linear probing from a hash of the identity).
u32* Slot(u32* table, u32 slots, const FileId& id) {
  u32 at = id.IndexLow * 0x9E3779B1u ^ id.IndexHigh * 0x85EBCA77u ^ id.Volume;
  // The loop ends only at a match or an empty slot, so the table must never be full.
  for (;; ++at) {
    u32* slot = &table[at & (slots - 1)];
    if (*slot == 0 || SameId(SlotId(*slot), id)) return slot;
  }
}

}  // namespace

bool RememberOwn(bool folder, u32 index) {
  // At most half full, so every probe ends soon; growing moves each entry once.
  u32 slots = g_Setup.OwnSlots;
  // Grows before the insert that would fill more than half of the table. With 256 slots, count 127
  // still fits, since 256 is not > 256. Count 128 moves everything into 512 slots.
  if (2 * (g_Setup.OwnCount + 1) > slots) {
    slots = slots ? 2 * slots : 256;
    auto* table = static_cast<u32*>(platform::Alloc(slots * sizeof(u32)));
    if (!table) return false;
    platform::FillBytes(table, 0, slots * sizeof(u32));
    for (u32 i = 0; i < g_Setup.OwnSlots; ++i) {
      u32 value = g_Setup.OwnIndex[i];
      if (value != 0) *Slot(table, slots, SlotId(value)) = value;
    }
    platform::Free(g_Setup.OwnIndex);
    g_Setup.OwnIndex = table;
    g_Setup.OwnSlots = slots;
  }
  u32 value = 1 + (index << 1 | (folder ? 1 : 0));
  // SlotId reads the list's Ids, so the entry must already be appended there. A repeated identity
  // overwrites its slot and leaves the count unchanged.
  u32* slot = Slot(g_Setup.OwnIndex, slots, SlotId(value));
  if (*slot == 0) ++g_Setup.OwnCount;
  *slot = value;
  return true;
}

i32 FindOwn(const FileId& id, bool* folder) {
  u32 value = g_Setup.OwnSlots ? *Slot(g_Setup.OwnIndex, g_Setup.OwnSlots, id) : 0;
  if (value == 0) return -1;
  *folder = ((value - 1) & 1) != 0;
  // A record whose identity was taken back (a file deleted again) names nothing.
  u32 index = (value - 1) >> 1;
  const PathList& list = *folder ? g_Setup.CreatedDirs : g_Setup.ExtractedFiles;
  return SameId(list.Ids[index], id) ? static_cast<i32>(index) : -1;
}

// After this, the next RememberOwn starts again from 256 slots.
void ForgetOwn() {
  platform::Free(g_Setup.OwnIndex);
  g_Setup.OwnIndex = nullptr;
  g_Setup.OwnSlots = 0;
  g_Setup.OwnCount = 0;
}

}  // namespace core
