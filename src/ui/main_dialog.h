// The main setup dialog "DLG_MAIN": welcome, licence, extraction, installation,
// finished state, Close.
#pragma once

#include "platform/win32.h"

namespace ui {

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The quiet run: the main dialog's steps from Install to Close with no window at
// all (every call that would touch one is given none, and does nothing).
void RunWithoutWindow();

// An extract-only run that extracted everything keeps its files and folders:
// nothing is deleted at Close or at the end.
bool KeepsFiles();

}  // namespace ui
