// Every message box of the installer goes through here: the text is logged, and
// only a run with its full user interface shows it. A quiet or passive run, which
// nobody answers, shows none.
#pragma once

#include "platform/types.h"

namespace core {

// MessageBoxA(no owner, text, caption, type) when Args.Ui is kUiFull; the log
// gets the caption and the text either way, with whether it was shown.
void ShowBox(const char* text, const char* caption, u32 type = 0);

// A box with no owner and only an OK button: `text`, CR LF, `object`. An
// overlong pair is cut at the box's buffer (the text always fits).
void ShowProblem(const char* text, const char* object, const char* caption);

}  // namespace core
