// The process's defences, set before anything else runs: where libraries load
// from, how file-system links are followed, and which temp folder a run uses.
#pragma once

#include "platform/win32.h"

namespace startup {

// Limits the libraries loaded on the stub's behalf to the system directory
// (SetDefaultDllDirectories), and turns RedirectionGuard on: the process then
// follows no junction that a user without administrator rights made. Each
// exists only on newer systems and is looked up by name; where one is missing
// or refuses, the run goes on without it. The dependencies of the libraries
// the loader maps at start are limited by the image's load-configuration
// directory (src/platform/windows/load_config.cpp), which needs no call.
void HardenProcess();

// The temp path for the working folder, as GetTempPathW reports it (ending in
// '\'), into `buffer` of `size` characters. Where the system has GetTempPath2W,
// that answers instead: the same path, except for a process that runs as SYSTEM
// (deployment tools), which gets the system's own temp folder (SystemTemp under
// the Windows directory, closed to other users) rather than a folder that
// ordinary users may write to.
DWORD RunTempPath(DWORD size, LPWSTR buffer);

}  // namespace startup
