// The installer's command line. Switches begin with '/' or '-' and are compared
// without regard to case; a value follows the first '=' or ':'. An argument runs
// to the next blank or tab outside double quotes; quotes group and are dropped,
// and a backslash is an ordinary character (so "C:\a b\" ends in a backslash).
//   /Q /S /quiet /silent /VERYSILENT /qn   quiet: no window, no message box
//   /passive /QB                           progress only, asks nothing
//   /X[:folder]  /C /T:folder              extract only
//   /LOG[=file]                            a UTF-8 log
//   /NORESTART                             the engine never restarts Windows
//   /PASSWORD=text                         the password of encrypted entries
//   /? /help -h                            the switches and exit codes
#pragma once

#include "core/setup_state.h"
#include "platform/win32.h"

namespace startup {

// Parses `line`, a whole command line (program name first), in place: values
// and the unknown argument are NUL-terminated inside it and `args` points at
// them. `args` must be zeroed by the caller. Anything not understood (another
// switch or plain word, a value on a switch that takes none, /T or /PASSWORD
// without a value, /T without /C) is recorded in Unknown, the first one only.
// Quiet and passive imply NoRestart.
void ParseCommandLine(WCHAR* line, core::CommandLine* args);

// Answers /? and arguments not understood, before anything else runs: shows the
// usage (with the unknown argument named first) unless the run is quiet, logs
// it, and gives the exit code: 0 for /?, 1639 for an unknown argument. Returns
// false when the run is to go on.
bool AnswerCommandLine(u32* exit_code);

}  // namespace startup
