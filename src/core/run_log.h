// The run's log (/LOG): UTF-8 lines, CR LF ended, each handed to the system by
// its own write as the run goes, so the log is complete up to the last step
// whatever happens next. Every routine is a no-op while no log is open, and a
// log that cannot be written never changes the run's course.
#pragma once

#include "platform/types.h"
#include "platform/win32.h"

namespace core {

// Opens the log when the command line asks for one: Args.LogFile (replaced if it
// exists, as the deployer named it), else a new %TEMP%\Pellmor-YYYYMMDD-HHMMSS.log
// in local time (never an existing file or link). No log when it cannot be made.
void OpenLog();

// One line, formatted by wvsprintfA: %s an ANSI text, %S a UTF-16 one (through
// the ANSI code page), %u a number. At most 1024 characters; more are cut.
void Log(const char* format, ...);

// The final line: the exit code and its meaning; then the log is closed.
void LogExitCode(u32 code);

}  // namespace core
