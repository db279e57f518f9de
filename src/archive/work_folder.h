// The run's own working folder and the folders below it. Every folder the run
// writes into is one it created itself (CreateDirectoryA succeeded, so nothing of
// that name existed before, not even a link), checked not to be a reparse point
// (a link or junction that would send writes elsewhere), and known afterwards by
// its identity (volume and file index), not by its name.
//
// Handles: the run holds open only the working folder and the folders down to the
// one it writes into now (HeldFolders, at most kMaxHeldFolders, however large the
// package), each sharing no deleting: no other process can delete, rename or
// replace them while the run writes below them. A folder the walk leaves is let
// go; when the walk comes back to it, it must open as the same folder, which
// nothing but the run's own folder can be (a link swapped in has another identity).
#pragma once

#include "core/setup_state.h"

namespace archive {

// Creates the working folder: WorkDir as start-up named it, or, when that name is
// taken by anything at all, "$Pellmor-2.Tmp" to "$Pellmor-99.Tmp" beside it, in
// turn; WorkDir then names the folder made (without a trailing backslash). In an
// elevated run the folder gets a protected DACL for SYSTEM and Administrators only,
// which everything below it inherits. The folder becomes CreatedDirs[0], held.
// False, after a message box, when no name could be made or the folder made turns
// out to be a reparse point.
bool CreateWorkFolder();

// Makes `directory` (WorkDir or a folder below it, '\' separated, no trailing '\')
// and every folder missing between, and holds each level of it in place of the
// levels held before that are not on its way. A folder on the way that exists but
// that this run did not make, and one that cannot be made, end it with false:
// "Error in directory .." with `directory` unless a file stands at its name (the
// walk's own failure says enough then).
bool MakeWorkDirectories(const char* directory);

// Lets go of every held folder.
void LetGoOfFolders();

// Deletes the file or empty folder at `path` when it is still the one the run
// made there (`id`): opened for deleting, as itself even when it is a link
// (FILE_FLAG_OPEN_REPARSE_POINT), compared, marked and let go, in one step that
// no message interrupts. Anything else at the path stays. False when nothing
// went. Needs every handle of the run's own on it closed first.
bool DeleteOwn(const char* path, const core::FileId& id);

}  // namespace archive
