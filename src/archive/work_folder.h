// The run's own working folder and the folders below it. Every folder the run
// writes into is one it created itself (CreateDirectoryA succeeded, so nothing of
// that name existed before, not even a link), held open so that no other process
// can delete, rename or replace it while the run needs it, and checked not to be
// a reparse point (a link or junction that would send writes elsewhere).
#pragma once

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
// and every folder missing between, each created by this run and held. A folder on
// the way that exists but that this run did not make, and one that cannot be made,
// end it with false: "Error in directory .." with `directory` unless a file stands
// at its name (the walk's own failure says enough then).
bool MakeWorkDirectories(const char* directory);

// True when this run made `path` as a folder.
bool IsOwnFolder(const char* path);

}  // namespace archive
