/*
 * Centres a window from its outer rectangle; an unreadable rectangle moves nothing.
 */
#include "dialogs/centre_window.h"

namespace dialogs {

void CentreWindow(HWND window) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return;
  int width = rect.right - rect.left;
  int height = rect.bottom - rect.top;
  // Example: a 1024-wide screen and a 400-wide window give x = 312.
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

}  // namespace dialogs
