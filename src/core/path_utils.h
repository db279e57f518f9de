// Small routines on NUL-terminated character buffers, paths and the package file's
// position, shared by start-up, extraction, the launch and the dialogs. None shows
// a message. Both '\' and '/' separate path components on input; ':' ends a drive.
#pragma once

#include "core/setup_state.h"
#include "platform/types.h"

namespace core {

constexpr u16 kSeekFromStart = 0;      // FILE_BEGIN
constexpr u16 kSeekFromEnd = 2;        // FILE_END
constexpr u32 kFindPatternSize = 255;  // PathExists' own buffer for "<dir>\*.*"

// Bytes before the first NUL.
u16 PCharLength(const char* buffer);

// Moves PackageFile to `position` (from the start or the end) and records the
// result in FilePos; a failed move records -1. The only writer of FilePos.
void SeekPackage(i32 position, u16 method);

// Adds a '\' unless the text already ends with one ("" becomes "\"). Needs room
// for one more character within `capacity` bytes; returns false, unchanged, without.
bool AppendBackslash(char* buffer, u32 capacity);
// Removes one trailing '\', if any.
char* StripBackslash(char* buffer);
// Every '/' becomes '\'.
char* SlashesToBackslashes(char* buffer);

// Copies `length` bytes of `buffer` into `out` as a text cut before the first NUL.
// Returns the text's length, or -1 (out empty) when it would not fit `capacity`.
i32 BufferToString(const u8* buffer, u32 length, char* out, u32 capacity);

// Directory part of `path` into `out` (at most capacity - 1 characters):
// C:\abc -> C:\, C:\abc\def -> C:\abc, C:abc -> C:, \x -> "", dir/sub/f -> dir/sub.
void PathDirectory(const char* path, char* out, u32 capacity);
// The characters behind the last '\', '/' or ':' (the whole path without one).
void PathFileName(const char* path, char* out, u32 capacity);

// True when a file or directory of that name exists. A path ending in '\' is
// searched as "<path>*.*" in a buffer of its own; any other path has its '/'
// turned into '\' in place first. Wildcards act as wildcards.
bool PathExists(char* path);

// Creates the directory and every missing parent, parents first. Failures are
// not reported (callers test PathExists). Every directory this call creates is
// appended to `created` when it is not null.
void MakeDirectories(const char* path, core::PathList* created);

// Appends a copy of `path` to the list, with `id` (or zeros) as what it names;
// false when memory runs out.
bool AppendPath(core::PathList* list, const char* path, const FileId* id = nullptr);
// Index of the last entry that names `path`, compared without regard to case as
// Windows compares names (lstrcmpiA, which also knows double-byte code pages), or
// -1. It looks at every entry: for a few paths, not per entry of a package.
i32 FindPath(const core::PathList* list, const char* path);
// Frees every entry and the list itself; the list is empty afterwards.
void ReleasePaths(core::PathList* list);

// The identity of the file or folder `handle` is open on, from `info` when given.
FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info);
bool SameId(const FileId& a, const FileId& b);
// Enters entry `index` of CreatedDirs (folder) or ExtractedFiles (not) in the
// table of what the run made (OwnIndex), under its Ids[index]; an entry of the
// same identity before it is replaced. False when memory runs out. The table
// refers into both lists: it is forgotten (ForgetOwn) whenever either is emptied.
bool RememberOwn(bool folder, u32 index);
// The index in CreatedDirs (*folder true) or ExtractedFiles of what the run made
// with identity `id`, or -1. Constant time on average, however many the run made.
i32 FindOwn(const FileId& id, bool* folder);
// Frees the table of what the run made.
void ForgetOwn();

}  // namespace core
