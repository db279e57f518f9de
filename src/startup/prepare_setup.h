// The installer's run: open the own file, build the CRC table, prepare, run the
// main dialog, clean up.
#pragma once

#include "platform/types.h"

namespace startup {

// The whole program after process start: the command line (answered at once
// for /? and for what is not understood), the log, then the package. Returns the
// process exit code (g_Setup.ExitCode) for the caller's ExitProcess;
// CheckPackageSize may end the process from inside.
u32 RunSetup();

// Unscrambles the built-in notice, sets SystemDir, StartDir, Elevated and
// WorkDir, and reads the package header. True when the main dialog is to be shown.
bool PrepareSetup();

// WorkDir := the temp path (RunTempPath, in its ANSI form: see ToAnsiPath)
// without its trailing '\', then "\$Pellmor.Tmp". The folder is not made here:
// extraction makes a fresh one (and may take another name then). A temp path that
// cannot serve (none, too long, letters without a short name) is reported by
// message box, sets ExitCode to a failure and gives false. Wherever the program
// was started, the folder lies below the temp path.
bool ComputeWorkDir();

}  // namespace startup
