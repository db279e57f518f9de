// The main setup dialog "DLG_MAIN". It keeps no state of its own: every decision
// reads g_Setup. States, with their buttons (1 = action, 2 = close):
//   welcome     "&Install" / "&Close", welcome text
//   licence     the licence dialog runs on top, owned by this window, which is
//               disabled meanwhile
//   extracting  both disabled; ExtractArchive writes its progress into 3002
//   installing  both disabled; the updating text; the setup engine runs
//   finished    "&Info" / "&Finish"; Info shows the notice and information line
//   deleting    the recorded files go, one line each, then the created folders
//   ended       result 2 after Close, result 1 after a failed or abandoned
//               extraction (whose files have gone as on Close)
// The process exit code (ExitCode) follows the run: "the person left" from the
// welcome state on, "failed" once Install is accepted, then the engine's outcome.
// From Install to the end of its work the dialog is Busy: no command runs inside
// another. Close then only asks (CloseRequested): during the licence the setup is
// cancelled when the licence dialog ends, during extraction after the current
// entry (what was written is deleted, exit code 1602), while the setup engine runs
// when it has ended. Wine delivers the close box's Close even while both buttons
// are disabled, and the one-message pump dispatches it.
#include "ui/main_dialog.h"

#include "archive/extract.h"
#include "archive/work_folder.h"
#include "core/messages.h"
#include "core/path_utils.h"
#include "core/problem_box.h"
#include "core/run_log.h"
#include "core/setup_state.h"
#include "dialogs/centre_window.h"
#include "dialogs/licence_dialog.h"
#include "dialogs/pump.h"
#include "installer/inf_launch.h"
#include "platform/memory.h"
#include "resource_ids.h"

namespace ui {
namespace {

using core::g_Setup;

constexpr int kActionButton = IDOK;     // Install, later Info
constexpr int kCloseButton = IDCANCEL;  // Close, later Finish; also Esc and the close box
constexpr u8 kOverwriteAlways = 0;      // OverwriteMode: replace a file without asking
constexpr u8 kOverwriteAsk = 2;         // OverwriteMode: ask before replacing a file
constexpr char kLicenceDialog[] = "DLG_LIC";

// The Info box text: the notice and at most 255 characters of information line.
constexpr u32 kInfoBoxSize = core::kNoticeLength + 256;
// A deletion line: the prefix and a stored path (extraction keeps paths within kPathSize).
constexpr u32 kDeletingLineSize = sizeof core::kDeletingPrefix + core::kPathSize;

void SetItemText(HWND window, int id, const char* text) {
  SendMessageA(GetDlgItem(window, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void EnableButtons(HWND window, BOOL enable) {
  EnableWindow(GetDlgItem(window, kCloseButton), enable);
  EnableWindow(GetDlgItem(window, kActionButton), enable);
}

// Copies `text` behind out[*used] as far as it fits, NUL-terminated.
void AppendCut(char* out, u32 capacity, u32* used, const char* text) {
  while (*text != '\0' && *used + 1 < capacity) out[(*used)++] = *text++;
  out[*used] = '\0';
}

// WM_INITDIALOG: texts of the welcome state, centred. Returns 0: the procedure
// sets no focus itself.
INT_PTR OnInitDialog(HWND window) {
  // An unattended run asks nothing: an existing file of its own is replaced.
  g_Setup.OverwriteMode = g_Setup.Args.Ui == core::kUiFull ? kOverwriteAsk : kOverwriteAlways;
  g_Setup.InstallStarted = false;
  g_Setup.ExitCode = core::kExitUserLeft;  // until setup runs, leaving is all that can happen
  if (g_Setup.HasTitle) SetWindowTextA(window, g_Setup.Title);
  SetItemText(window, kActionButton, core::kButtonInstall);
  SetItemText(window, kCloseButton, core::kButtonClose);
  SetItemText(window, IDC_MAIN_TEXT, g_Setup.WelcomeText);
  dialogs::CentreWindow(window);
  // A passive run presses Install itself once the window shows.
  if (g_Setup.Args.Ui == core::kUiPassive) PostMessageA(window, WM_COMMAND, kActionButton, 0);
  return FALSE;
}

// Info: the built-in notice directly followed by the information line.
INT_PTR OnInfo() {
  char text[kInfoBoxSize];
  u32 used = 0;
  text[0] = '\0';
  AppendCut(text, sizeof text, &used, g_Setup.BuiltInNotice);
  if (g_Setup.InfoText) AppendCut(text, sizeof text, &used, g_Setup.InfoText);
  core::ShowBox(text, core::kCaptionInfo);
  return FALSE;
}

// Deletes every file extraction wrote, in the order written, showing each path,
// then removes the folders it created, deepest first, once the folders it held
// are let go. Each goes only while it is still what the run made there, and is
// deleted through the handle that checked it (archive::DeleteOwn); messages are
// serviced only between one file and the next. Failures are passed over
// silently; the lists stay as they are.
void RemoveExtractedFiles(HWND window) {
  core::PathList& files = g_Setup.ExtractedFiles;
  if (KeepsFiles()) {
    core::Log("extracted files kept");
    return;
  }
  core::Log("clean-up: %u files deleted", files.Count);
  for (u32 i = 0; i < files.Count; ++i) {
    // The INF's pin shares no deleting: it goes right before its file, with
    // nothing in between.
    if (g_Setup.InfPin && g_Setup.InfPinIndex == i) CloseHandle(g_Setup.InfPin), g_Setup.InfPin = nullptr;
    archive::DeleteOwn(files.Items[i], files.Ids[i]);
    char line[kDeletingLineSize];
    u32 used = 0;
    line[0] = '\0';
    AppendCut(line, sizeof line, &used, core::kDeletingPrefix);
    AppendCut(line, sizeof line, &used, files.Items[i]);
    SetItemText(window, IDC_MAIN_TEXT, line);
    dialogs::PumpOneMessage();
  }
  // Folders are recorded parents first, so the reverse order removes each one
  // after everything below it. Only empty folders go.
  archive::LetGoOfFolders();
  core::PathList& dirs = g_Setup.CreatedDirs;
  for (u32 i = dirs.Count; i > 0; --i) archive::DeleteOwn(dirs.Items[i - 1], dirs.Ids[i - 1]);
}

// Close (also Finish, Esc, the close box and the automatic click): removes what
// extraction wrote and ends the dialog with 2. The deletion lines pump messages;
// a Close among them finds the dialog Busy and is not run again.
INT_PTR OnClose(HWND window) {
  g_Setup.Busy = true;
  RemoveExtractedFiles(window);
  EndDialog(window, kCloseButton);
  return TRUE;
}

// The person closed the window while Install was at work: nothing more runs,
// what was written goes, and the process reports a cancelled setup.
void Cancel(HWND window) {
  RemoveExtractedFiles(window);
  g_Setup.ExitCode = core::kExitUserLeft;
  EndDialog(window, kCloseButton);
}

// The finished state after the engine has ended. With KeepOpen 0, or when the
// person pressed Close while setup ran, the dialog presses its own Close button:
// the click runs OnClose synchronously, nested in this command, so the dialog is
// no longer Busy for it. A button ignores BM_CLICK while it is disabled, and both
// are disabled here, so Close is enabled first and the window brought to the front.
void EnterFinished(HWND window) {
  SetItemText(window, kCloseButton, core::kButtonFinish);
  SetItemText(window, IDC_MAIN_TEXT, core::kFinishText);
  SetItemText(window, kActionButton, core::kButtonInfo);
  dialogs::PumpOneMessage();
  g_Setup.Busy = false;
  if (g_Setup.KeepOpen != 0 && !g_Setup.CloseRequested && g_Setup.Args.Ui == core::kUiFull) return;
  if (!window) {  // the quiet run: no button to press
    OnClose(window);
    return;
  }
  SetForegroundWindow(window);
  HWND close = GetDlgItem(window, kCloseButton);
  EnableWindow(close, TRUE);
  SendMessageA(close, BM_CLICK, 0, 0);
}

// Install: licence (only the result 1 goes on), extraction, setup engine,
// finished state. The dialog is Busy throughout: the licence dialog has this
// window as its owner (so the window is disabled while it runs; one consent
// installs once), both buttons stay disabled while the work runs, and a Close
// that arrives anyway is held in CloseRequested and honoured at the next safe
// point. The buttons are enabled again at the end on every way out. A run that
// fails (or that the person abandons at the password dialog) deletes what it
// wrote before the dialog ends, exactly as Close does: nothing of a damaged or
// partial extraction stays for a later run to find.
INT_PTR OnInstall(HWND window) {
  g_Setup.Busy = true;
  g_Setup.CloseRequested = false;
  // Whoever runs the package unattended accepts the licence.
  if (g_Setup.LicenceLen != 0 && g_Setup.Args.Ui == core::kUiFull &&
      DialogBoxParamA(g_Setup.Instance, kLicenceDialog, window, dialogs::LicenceDialogProc, 0) != IDOK &&
      !g_Setup.CloseRequested) {
    g_Setup.Busy = false;
    return FALSE;
  }
  g_Setup.InstallStarted = true;
  core::StripBackslash(g_Setup.WorkDir);
  EnableWindow(GetDlgItem(window, kActionButton), FALSE);
  EnableWindow(GetDlgItem(window, kCloseButton), FALSE);
  g_Setup.ExitCode = core::kExitFailed;  // the extraction may set "the person left"
  if (!g_Setup.CloseRequested) archive::ExtractArchive(window);
  if (!g_Setup.CloseRequested && g_Setup.Succeeded) {
    SetItemText(window, IDC_MAIN_TEXT, core::kUpdatingText);
    dialogs::PumpOneMessage();
  }
  if (g_Setup.CloseRequested) {
    Cancel(window);
  } else if (!g_Setup.Succeeded) {
    RemoveExtractedFiles(window);
    EndDialog(window, IDOK);  // result 1; the extraction has shown its own message
  } else {
    if (g_Setup.Args.ExtractOnly) {
      g_Setup.ExitCode = core::kExitDone;
      core::ShowProblem(core::kTextExtractedTo, g_Setup.WorkDir, core::kCaptionSetup);
    } else {
      g_Setup.ExitCode = installer::CheckInfExtracted() ? installer::LaunchInfInstaller() : core::kExitFailed;
    }
    EnterFinished(window);
  }
  g_Setup.Busy = false;
  EnableButtons(window, TRUE);
  return FALSE;
}

// WM_COMMAND: the control identifier in the low word; the notification code is
// not looked at. While a command is at work, Close is noted and every command
// returns at once.
INT_PTR OnCommand(HWND window, WPARAM wparam) {
  if (g_Setup.Busy) {
    if (LOWORD(wparam) == kCloseButton) g_Setup.CloseRequested = true;
    return TRUE;
  }
  switch (LOWORD(wparam)) {
    case kActionButton:
      return g_Setup.InstallStarted ? OnInfo() : OnInstall(window);
    case kCloseButton:
      return OnClose(window);
    default:
      return FALSE;
  }
}

}  // namespace

bool KeepsFiles() { return g_Setup.Args.ExtractOnly && g_Setup.Succeeded && !g_Setup.CloseRequested; }

void RunWithoutWindow() {
  OnInitDialog(nullptr);
  OnInstall(nullptr);
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(window);
    case WM_COMMAND:
      return OnCommand(window, wparam);
    default:
      return FALSE;
  }
}

}  // namespace ui
