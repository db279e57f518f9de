// Paths the system gives in wide form (the temp path, the current directory),
// handed to the ANSI side of the installer: every later call that uses them is an
// "A" call, which sees the path through the ANSI code page.
#pragma once

#include "platform/types.h"
#include "platform/win32.h"

namespace startup {

enum class AnsiForm {
  Fits,     // `out` names the same file as the wide path
  TooLong,  // an ANSI form exists, but none fits `out`
  Foreign,  // the code page cannot hold the path, and it has no short form that it can
};

// Writes into `out` (capacity bytes, NUL included) an ANSI form of the wide path
// that names the same file: the path itself when the code page holds every one of
// its characters (with no best-fit substitution, which could name another file),
// else its short (8.3) form. `wide` is at most MAX_PATH characters; the short form
// exists only for an existing path. `out` is unchanged unless the result is Fits.
AnsiForm ToAnsiPath(const WCHAR* wide, char* out, u32 capacity);

}  // namespace startup
