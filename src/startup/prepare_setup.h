// The installer's run: open the own file, build the CRC table, prepare, run the
// main dialog, clean up.
#pragma once

#include "platform/types.h"

namespace startup {

// The whole program after process start. Returns the process exit code
// (g_Setup.ExitCode) for the caller's ExitProcess; CheckPackageSize may end the
// process from inside.
u32 RunSetup();

// Unscrambles the built-in notice, sets StartDir, SystemDir and WorkDir, and
// reads the package header. True when the main dialog is to be shown.
bool PrepareSetup();

// WorkDir := the temp path without its trailing '\' (or, when that is the
// current directory or unusable, the system directory) + "\$Pellmor.Tmp".
void ComputeWorkDir();

}  // namespace startup
