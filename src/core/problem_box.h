// The message box of a problem that concerns one path or name: the text that
// names the problem, then the path on a line of its own.
#pragma once

namespace core {

// MessageBoxA with no owner and only an OK button: `text`, CR LF, `object`. An
// overlong pair is cut at the box's buffer (the text always fits).
void ShowProblem(const char* text, const char* object, const char* caption);

}  // namespace core
