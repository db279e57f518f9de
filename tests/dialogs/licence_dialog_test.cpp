// The licence dialog: its texts, its centring and what each way of closing it returns.
#include "dialogs/licence_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

// Each test holds a licence text in g_Setup.LicenceText, which the dialog shows in control 2002.
class LicenceDialogTest : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    // The text has a CRLF and a long second line; sizeof counts the terminating NUL, so memcpy
    // copies the terminator too.
    const char licence[] = "Terms line one\r\nA very long second line that is never wrapped by the box";
    g_Setup.LicenceText = static_cast<char*>(platform::Alloc(sizeof licence));
    std::memcpy(g_Setup.LicenceText, licence, sizeof licence);
  }
  // Run opens the "DLG_LIC" template with no parent and returns the value the dialog ended with.
  static long Run() {
    return static_cast<long>(DialogBoxParamA(nullptr, "DLG_LIC", nullptr, dialogs::LicenceDialogProc, 0));
  }
};

// Centring on a 1024x768 screen: (1024 - 478) / 2 = 273 across and (768 - 280) / 2 = 244 down, as
// in the "move" entry.
TEST_F(LicenceDialogTest, SetsEveryTextAndCentresItself) {
  standin::SetScreenSize(1024, 768);
  standin::SetDialogSize("DLG_LIC", 478, 280);
  standin::ScriptDialog("DLG_LIC", {standin::Press(1)});
  Run();
  // The log shows the order: caption and all four texts are set before the move, and the dialog
  // ends with the pressed button's id.
  const std::vector<std::string> expected = {
      "open DLG_LIC",
      "caption DLG_LIC Licence agreement",
      std::string("text DLG_LIC 2002 ") + g_Setup.LicenceText,
      "text DLG_LIC 2004 To continue with this installation, you must agree to all terms of this licence "
      "agreement.",
      "text DLG_LIC 1 I agree",
      "text DLG_LIC 2 &Cancel",
      "move DLG_LIC 273 244",
      "end DLG_LIC 1",
  };
  EXPECT_EQ(standin::DesktopLog(), expected);
}

// Only button 1 gives 1. Cancel, and an empty script that ends the dialog as Esc or the close box
// would, both give 2.
TEST_F(LicenceDialogTest, OnlyIAgreeGivesOne) {
  struct Case {
    const char* what;
    std::vector<standin::Action> actions;
    long result;
  } cases[] = {
      {"I agree", {standin::Press(1)}, 1},
      {"Cancel", {standin::Press(2)}, 2},
      {"Esc or the close box", {}, 2},
      {"another command first changes nothing", {standin::Press(2004), standin::Press(1)}, 1},
  };
  for (const Case& c : cases) {
    // Each case installs its own script before Run, so no case inherits an earlier one's presses.
    standin::ScriptDialog("DLG_LIC", c.actions);
    EXPECT_EQ(Run(), c.result) << c.what;
  }
}

// The hook calls the procedure directly with one message once the dialog is open, and the scripted
// press of 2 then closes it. Only command 2 counts as handled, whatever notification code is in
// the high word.
TEST_F(LicenceDialogTest, ProcedureReturnsWhatTheDialogManagerExpects) {
  struct Case {
    UINT message;
    WPARAM wparam;
    INT_PTR handled;
  } cases[] = {
      {WM_INITDIALOG, 0, FALSE}, {WM_COMMAND, 1, FALSE},
      {WM_COMMAND, 2, TRUE},     {WM_COMMAND, (1u << 16) | 2, TRUE},  // a notification code in the high word is ignored
      {WM_COMMAND, 2004, FALSE}, {WM_CLOSE, 0, FALSE},
  };
  for (const Case& c : cases) {
    INT_PTR got = -1;
    standin::OnDialogOpen([&](HWND window) { got = dialogs::LicenceDialogProc(window, c.message, c.wparam, 0); });
    standin::ScriptDialog("DLG_LIC", {standin::Press(2)});
    Run();
    EXPECT_EQ(got, c.handled) << c.message << " " << c.wparam;
    standin::Reset();
    standin::SetDriveRoot('C', root_);
  }
}

}  // namespace
