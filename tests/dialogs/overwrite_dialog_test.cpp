// The overwrite prompt: caption, question, and how Yes, No, Esc and the
// "Don't ask again" box set OverwriteAnswer and OverwriteMode.
#include "dialogs/overwrite_dialog.h"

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

// The fixture gives the dialog a title, an existing name and OverwriteMode 2, the mode that a
// dialog with its box left unticked keeps.
class OverwriteDialogTest : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    // The title buffer is kHeaderTextSize bytes; ExistingName is written in place.
    g_Setup.Title = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    std::strcpy(g_Setup.Title, "Acme Tools 2.0");
    std::strcpy(g_Setup.ExistingName, "readme.txt");
    g_Setup.OverwriteMode = 2;
  }
  static long Run() {
    return static_cast<long>(DialogBoxParamA(nullptr, "FileExist", nullptr, dialogs::OverwriteDialogProc, 0));
  }
};

// Centring on a 640x480 screen rounds down: (640 - 297) / 2 = 171.5 gives 171 and (480 - 115) / 2
// = 182.5 gives 182. The log names the template "FILEEXIST" though Run passes "FileExist".
TEST_F(OverwriteDialogTest, SetsItsTextsCentresAndAsksAboutTheName) {
  standin::SetScreenSize(640, 480);
  standin::SetDialogSize("FILEEXIST", 297, 115);
  standin::ScriptDialog("FileExist", {standin::Press(1)});
  Run();
  // The question in control 101 is set only after the move, unlike the other texts.
  const std::vector<std::string> expected = {
      "open FILEEXIST",
      "caption FILEEXIST Acme Tools 2.0",
      "text FILEEXIST 1 &Yes",
      "text FILEEXIST 2 &No",
      "text FILEEXIST 401 Don't &ask again",
      "move FILEEXIST 171 182",
      "text FILEEXIST 101 readme.txt already exists - overwrite ?",
      "end FILEEXIST 1",
  };
  EXPECT_EQ(standin::DesktopLog(), expected);
}

// An empty title gives a caption with nothing after the name.
TEST_F(OverwriteDialogTest, EmptyTitleGivesAnEmptyCaption) {
  g_Setup.Title[0] = '\0';
  standin::ScriptDialog("FileExist", {standin::Press(2)});
  Run();
  EXPECT_EQ(standin::DesktopLog()[1], "caption FILEEXIST ");
}

// A 255-character name, with " already exists - overwrite ?" after it, shows up in control 101
// with no part cut off.
TEST_F(OverwriteDialogTest, LongestNameIsShownWhole) {
  std::string name(255, 'n');
  std::strcpy(g_Setup.ExistingName, name.c_str());
  standin::ScriptDialog("FileExist", {standin::Press(1)});
  Run();
  EXPECT_EQ(standin::ControlTexts("FILEEXIST", 101), std::vector<std::string>{name + " already exists - overwrite ?"});
}

// Ticking 401 sets OverwriteMode 0 on Yes and 1 on No or Esc; unticking it again keeps 2.
// OverwriteAnswer is true only after Yes.
TEST_F(OverwriteDialogTest, AnswersAndTheDontAskAgainBox) {
  struct Case {
    const char* what;
    std::vector<standin::Action> actions;
    long result;
    bool answer;
    int mode;
  } cases[] = {
      {"Yes", {standin::Press(1)}, 1, true, 2},
      {"No", {standin::Press(2)}, 2, false, 2},
      {"Esc or the close box", {}, 2, false, 2},
      {"ticked, Yes", {standin::Tick(401), standin::Press(1)}, 1, true, 0},
      {"ticked, No", {standin::Tick(401), standin::Press(2)}, 2, false, 1},
      {"ticked, Esc", {standin::Tick(401)}, 2, false, 1},
      {"ticked and unticked, Yes", {standin::Tick(401), standin::Tick(401, false), standin::Press(1)}, 1, true, 2},
  };
  for (const Case& c : cases) {
    // Mode and answer are reset before every case; the answer starts as the opposite of the
    // expected one, so a dialog that leaves it alone fails.
    g_Setup.OverwriteMode = 2;
    g_Setup.OverwriteAnswer = !c.answer;
    standin::ScriptDialog("FileExist", c.actions);
    EXPECT_EQ(Run(), c.result) << c.what;
    EXPECT_EQ(g_Setup.OverwriteAnswer, c.answer) << c.what;
    EXPECT_EQ(g_Setup.OverwriteMode, c.mode) << c.what;
  }
}

// Commands 1 and 2 are handled and close the dialog; ticking box 401 is not handled, and neither
// is WM_INITDIALOG or WM_CLOSE.
TEST_F(OverwriteDialogTest, ProcedureReturnsWhatTheDialogManagerExpects) {
  struct Case {
    UINT message;
    WPARAM wparam;
    INT_PTR handled;
  } cases[] = {
      {WM_INITDIALOG, 0, FALSE}, {WM_COMMAND, 1, TRUE}, {WM_COMMAND, 2, TRUE},
      {WM_COMMAND, 401, FALSE},  {WM_CLOSE, 0, FALSE},
  };
  for (const Case& c : cases) {
    INT_PTR got = -1;
    standin::OnDialogOpen([&](HWND window) { got = dialogs::OverwriteDialogProc(window, c.message, c.wparam, 0); });
    standin::ScriptDialog("FileExist", {standin::Press(2)});
    Run();
    EXPECT_EQ(got, c.handled) << c.message << " " << c.wparam;
    standin::Reset();
    standin::SetDriveRoot('C', root_);
  }
}

}  // namespace
