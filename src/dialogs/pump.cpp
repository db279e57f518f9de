/*
 * Handles one queued message per call without waiting, so long work stays responsive.
 */
#include "dialogs/pump.h"

#include "platform/win32.h"

namespace dialogs {

void PumpOneMessage() {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

}  // namespace dialogs
