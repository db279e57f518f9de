// Licence dialog procedure. The template's texts are placeholders; every text is
// set here. Cancel is the template's default button, so Enter declines unless the
// focus is on "I agree".
#include "dialogs/licence_dialog.h"

#include "core/messages.h"
#include "core/setup_state.h"
#include "dialogs/centre_window.h"
#include "resource_ids.h"

namespace dialogs {
namespace {

void SetItemText(HWND window, int id, const char* text) {
  SendMessageA(GetDlgItem(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

INT_PTR OnInitDialog(HWND window) {
  SetWindowTextA(window, core::kLicenceCaption);
  SetItemText(window, IDC_LICENCE_TEXT, core::g_Setup.LicenceText);
  SetItemText(window, IDC_LICENCE_PROMPT, core::kLicencePrompt);
  SetItemText(window, IDOK, core::kLicenceAgree);
  SetItemText(window, IDCANCEL, core::kLicenceCancel);
  CentreWindow(window);
  return FALSE;  // the dialog manager keeps its own focus choice
}

INT_PTR OnCommand(HWND window, WORD id) {
  switch (id) {
    case IDOK:
      EndDialog(window, IDOK);
      return FALSE;
    case IDCANCEL:
      EndDialog(window, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CALLBACK LicenceDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(window);
    case WM_COMMAND:
      return OnCommand(window, LOWORD(wparam));
  }
  return FALSE;
}

}  // namespace dialogs
