// Stand-in for the dialog and message-box calls: a scripted desktop. DialogBoxParamA
// runs the dialog procedure for real (WM_INITDIALOG, then one WM_COMMAND per scripted
// button press) until EndDialog; controls keep their texts, check marks and enabled
// state, and every visible change is logged for the tests. Like Windows, a click on a
// disabled button does nothing.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/standin_internal.h"

// Runs modal dialogs without a screen: DialogBoxParamA builds a dialog and its controls from the
// template table, pushes it on the open stack, and sends WM_INITDIALOG. It then runs the open
// hooks, the messages posted to that template and the next scripted action list, and finally sends
// IDCANCEL if nothing ended it. Controls answer SendMessageA, SetWindowTextA and the other window
// calls from their own fields, and EndDialog only marks the dialog, so the run stops between
// steps. All state lives in one DesktopState, whose log, texts, results and owners grow only while
// recording is on.
constexpr int kMaxControls = 4;  // the most any template below has

// One window: a dialog (id 0, `dialog` pointing to itself) or one of its controls (`dialog`
// pointing to its dialog), so for windows made by DialogBoxParamA `dialog->dialog` reaches the
// dialog from either kind.
struct HWND__ {
  std::string name;  // template name of the dialog this window is or belongs to
  int id = 0;        // control identifier; 0 for the dialog itself
  std::string text;
  bool enabled = true;
  bool checked = false;
  HWND__* dialog = nullptr;
  // Set only on the dialog; SendMessageA's default case and DispatchMessageA call through the
  // dialog's.
  DLGPROC proc = nullptr;
  HWND__* controls[kMaxControls] = {};  // a dialog's controls, in template order
  int control_count = 0;
  // Set by EndDialog; DialogBoxParamA checks it between steps and delivers nothing more once it is
  // set.
  bool ended = false;
  // The value EndDialog passed, or -1 when the dialog never ended, even after the closing
  // IDCANCEL.
  INT_PTR result = 0;
  // Starts at the origin with the template's size or the one SetDialogSize gave; SetWindowPos
  // moves it.
  RECT rect{};
};

namespace {

// A dialog and its controls, made and freed as one.
struct DialogWindows {
  HWND__ dialog;
  // Storage for up to kMaxControls controls; the dialog's controls array points into it, so one
  // delete frees them all.
  HWND__ controls[kMaxControls];
};

// One dialog template: its name, its caption, its controls as (identifier, initial text) pairs in
// template order, and its default size.
struct TemplateInfo {
  const char* name;
  const char* caption;
  std::vector<std::pair<int, const char*>> controls;
  int width, height;  // pixels, at 96 dpi with the 8-point dialog font
};

// The four templates among the stub's resources: template caption and control texts.
const std::vector<TemplateInfo>& Templates() {
  // Built on first use and never changed; DialogBoxParamA compares upper-cased names with these
  // exactly, so the names here must be upper-case to be found.
  static const std::vector<TemplateInfo> templates = {
      {"DLG_MAIN", "Self-extracting Archive", {{1, "&Install"}, {2, "&Close"}, {3002, ""}}, 450, 160},
      {"DLG_LIC", "Lic..", {{2004, "To cont...."}, {2, "Cancel"}, {1, "I agree"}, {2002, ""}}, 478, 280},
      {"DLG_PASS", "Enter pw...", {{101, ""}, {1, "&Ok"}, {2, "&Cancel"}}, 292, 92},
      {"FILEEXIST", "Overwr..", {{1, "&Yes"}, {2, "&No"}, {101, ""}, {401, "no ask.."}}, 297, 115},
  };
  return templates;
}

// Upper-cases through std::toupper; the cast to unsigned char keeps bytes above 127 defined. Every
// template-name key of DesktopState goes through it, so lookups ignore case.
std::string Upper(std::string value) {
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return value;
}

// A message waiting for a dialog of template `name`, which is already upper-cased.
struct QueuedMessage {
  std::string name;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

struct DesktopState {
  // Per template, a queue of action lists; each DialogBoxParamA of that template takes the front
  // one, so the nth opening runs the nth script added.
  std::map<std::string, std::deque<std::vector<standin::Action>>> scripts;
  // Called in order on each opened dialog, after WM_INITDIALOG and before any posted message.
  std::vector<std::function<void(HWND)>> open_hooks;
  std::vector<HWND__*> open;          // innermost last
  std::vector<QueuedMessage> queue;   // a few at most; unlike a deque, empty costs no allocation
  std::vector<QueuedMessage> posted;  // PostMessageA's, for the modal loop of their dialog
  // MessageBoxA's calls, kept even while recording is off.
  std::vector<standin::MessageBoxRecord> boxes;
  std::vector<std::string> log;
  // Per template and control id, every text set through SetControlText, in order.
  std::map<std::string, std::map<int, std::vector<std::string>>> texts;
  // Per template, what each opening returned, in order.
  std::map<std::string, std::vector<long>> results;
  // Per template, the owner's template name for each opening, or an empty string when there was no
  // owner.
  std::map<std::string, std::vector<std::string>> owners;
  std::map<std::string, std::pair<int, int>> sizes;
  bool recording = true;  // keep log, texts, results and owners (RecordDesktop)
  // Openings that were still open after their script, so that the closing IDCANCEL had to be sent.
  int unscripted = 0;
  int peeks = 0;
  std::function<void()> on_peek;
  // What GetSystemMetrics reports for SM_CXSCREEN and SM_CYSCREEN.
  int screen_width = 1024, screen_height = 768;
};

// A function-local static, so the state exists on first use; ResetDesktop replaces it as a whole.
DesktopState& Desktop() {
  static DesktopState state;
  return state;
}

// Appends a line built of `parts` to the log, in one piece, and only while the
// desktop keeps its records.
template <typename... Parts>
void Log(const Parts&... parts) {
  if (!Desktop().recording) return;
  std::string line;
  // Reserves the summed lengths first, so each part must convert to std::string_view; Log("open ",
  // "DLG_MAIN") reserves 5 + 8 = 13.
  line.reserve((std::string_view(parts).size() + ...));
  (line.append(parts), ...);
  Desktop().log.push_back(std::move(line));
}

// A dialog's text (id 0) is logged as a caption line only; a control's text is logged and, while
// recording, also kept in texts.
void SetControlText(HWND__* control, const std::string& text) {
  control->text = text;
  if (control->id == 0) {
    Log("caption ", control->name, " ", text);
  } else {
    Log("text ", control->name, " ", std::to_string(control->id), " ", text);
    if (Desktop().recording) Desktop().texts[control->name][control->id].push_back(text);
  }
}

// Searches the controls in template order: the first match wins, and the result is null when no
// control has that id.
HWND__* ControlOf(HWND__* dialog, int id) {
  for (int i = 0; i < dialog->control_count; ++i)
    if (dialog->controls[i]->id == id) return dialog->controls[i];
  return nullptr;
}

// Sends WM_COMMAND as a button click would: the id in wParam, with notification code 0 in the high
// word, and the control's window, possibly null, in lParam.
void Command(HWND__* dialog, int id) {
  HWND__* control = ControlOf(dialog, id);
  dialog->proc(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(control));
}

// A press goes through Command; a type replaces the text without logging or sending anything; a
// tick sets the mark only when the text is exactly "1". A type or tick on a missing control does
// nothing, while a press of one is logged as ignored unless it is IDCANCEL.
void Perform(HWND__* dialog, const standin::Action& action) {
  HWND__* control = ControlOf(dialog, action.control);
  switch (action.kind) {
    case standin::Action::Press:
      // Esc and the close box reach the procedure as IDCANCEL whatever the button's state.
      if (action.control == IDCANCEL || (control && control->enabled)) Command(dialog, action.control);
      else Log("ignored ", dialog->name, " ", std::to_string(action.control));
      break;
    case standin::Action::Type:
      if (control) control->text = action.text;
      break;
    case standin::Action::Tick:
      if (control) control->checked = action.text == "1";
      break;
  }
}

}  // namespace

namespace standin {

namespace internal {
// Assigns a fresh state, which drops scripts, hooks, queues, the open stack and all records.
void ResetDesktop() { Desktop() = DesktopState{}; }
}  // namespace internal

// With keep false, Log and the texts, results and owners maps stop growing; message boxes are
// still recorded.
void RecordDesktop(bool keep) { Desktop().recording = keep; }

// Scripts for one template run in the order they were added, one per opening.
void ScriptDialog(const std::string& template_name, std::vector<Action> actions) {
  Desktop().scripts[Upper(template_name)].push_back(std::move(actions));
}
void OnDialogOpen(std::function<void(HWND)> hook) { Desktop().open_hooks.push_back(std::move(hook)); }
int UnscriptedDialogs() { return Desktop().unscripted; }
// The message waits until PeekMessageA finds an open dialog of that template.
void QueueMessage(const std::string& template_name, UINT message, WPARAM wparam, LPARAM lparam) {
  Desktop().queue.push_back({Upper(template_name), message, wparam, lparam});
}
int PeekCount() { return Desktop().peeks; }
void OnPeekMessage(std::function<void()> hook) { Desktop().on_peek = std::move(hook); }
void SetScreenSize(int width, int height) {
  Desktop().screen_width = width;
  Desktop().screen_height = height;
}
void SetDialogSize(const std::string& template_name, int width, int height) {
  Desktop().sizes[Upper(template_name)] = {width, height};
}
const std::vector<MessageBoxRecord>& RecordedMessageBoxes() { return Desktop().boxes; }
const std::vector<std::string>& DesktopLog() { return Desktop().log; }
// Returns a copy; operator[] adds empty entries for unknown names and ids.
std::vector<std::string> ControlTexts(const std::string& template_name, int id) {
  return Desktop().texts[Upper(template_name)][id];
}
std::vector<long> DialogResults(const std::string& template_name) {
  return Desktop().results[Upper(template_name)];
}
std::vector<std::string> DialogOwners(const std::string& template_name) {
  return Desktop().owners[Upper(template_name)];
}
// Searching from the back finds the innermost dialog when the same template is open more than
// once.
HWND OpenDialog(const std::string& template_name) {
  const auto& open = Desktop().open;
  auto it = std::find_if(open.rbegin(), open.rend(), [&](HWND__* w) { return w->name == Upper(template_name); });
  return it == open.rend() ? nullptr : *it;
}

}  // namespace standin

// Returns -1 for an unknown template or a null procedure, before anything is made or logged.
// Otherwise the dialog stays on the open stack for the whole run, so a dialog opened from inside
// its procedure pushes above it and is popped first.
INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR template_name, HWND owner, DLGPROC procedure, LPARAM param) {
  DesktopState& desktop = Desktop();
  std::string name = Upper(template_name);
  auto info = std::find_if(Templates().begin(), Templates().end(),
                           [&](const TemplateInfo& t) { return name == t.name; });
  if (info == Templates().end() || procedure == nullptr) return -1;

  auto* windows = new DialogWindows;
  HWND__* dialog = &windows->dialog;
  dialog->name = name;
  dialog->dialog = dialog;
  dialog->proc = procedure;
  dialog->text = info->caption;
  // SetDialogSize wins over the template: DLG_PASS opens at 292 by 92 unless a test set another
  // size.
  auto size = desktop.sizes.count(name) ? desktop.sizes[name] : std::make_pair(info->width, info->height);
  dialog->rect = {0, 0, size.first, size.second};
  for (const auto& [id, text] : info->controls) {
    if (dialog->control_count == kMaxControls) std::abort();  // a template outgrew kMaxControls
    HWND__* control = &windows->controls[dialog->control_count];
    control->name = name;
    control->id = id;
    control->text = text;
    control->dialog = dialog;
    dialog->controls[dialog->control_count++] = control;
  }
  desktop.open.push_back(dialog);
  // An owner that is a control is recorded under its dialog's name.
  if (desktop.recording) desktop.owners[name].push_back(owner ? owner->dialog->name : "");
  Log("open ", name);

  std::vector<standin::Action> actions;
  // With no script left the action list stays empty, and the dialog gets the closing IDCANCEL
  // unless WM_INITDIALOG, a hook or a posted message ends it first.
  bool scripted = !desktop.scripts[name].empty();
  if (scripted) {
    actions = std::move(desktop.scripts[name].front());
    desktop.scripts[name].pop_front();
  }
  // `param` reaches the procedure only here, as WM_INITDIALOG's lParam.
  procedure(dialog, WM_INITDIALOG, 0, param);
  for (auto& hook : desktop.open_hooks) hook(dialog);
  // The modal loop delivers what was posted to the dialog before the person acts.
  for (std::size_t i = 0; i < desktop.posted.size() && !dialog->ended;) {
    if (desktop.posted[i].name != name) {
      ++i;
      continue;
    }
    QueuedMessage posted = desktop.posted[i];
    desktop.posted.erase(desktop.posted.begin() + static_cast<std::ptrdiff_t>(i));
    procedure(dialog, posted.message, posted.wparam, posted.lparam);
  }
  // Stops at the first step after EndDialog, so the rest of the script is dropped.
  for (const standin::Action& action : actions) {
    if (dialog->ended) break;
    Perform(dialog, action);
  }
  // One IDCANCEL, as if the window were closed by hand; a procedure that ignores it still returns,
  // with -1.
  if (!dialog->ended) {
    ++desktop.unscripted;
    Command(dialog, IDCANCEL);
    if (!dialog->ended) dialog->result = -1;
  }

  INT_PTR result = dialog->result;
  Log("end ", name, " ", std::to_string(static_cast<long>(result)));
  if (desktop.recording) desktop.results[name].push_back(static_cast<long>(result));
  // Pops the top of the stack, which is this dialog once every dialog opened inside it has
  // returned.
  desktop.open.pop_back();
  // The controls go with the dialog, so no HWND from this run may be used after it returns.
  delete windows;
  return result;
}

// Only marks the dialog, even when called with a control; DialogBoxParamA notices between steps,
// so the current handler runs to its end.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!dialog) return FALSE;
  dialog->dialog->ended = true;
  dialog->dialog->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
  return dialog ? ControlOf(dialog, id) : nullptr;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window) return 0;
  switch (message) {
    case WM_SETTEXT:
      SetControlText(window, lparam ? reinterpret_cast<const char*>(lparam) : "");
      return TRUE;
    case WM_GETTEXT: {
      // Zero leaves no room even for the NUL, so nothing is written.
      if (wparam == 0) return 0;
      // Copies at most wparam - 1 characters and always terminates: "&Install" with wparam 4 gives
      // "&In" and returns 3.
      std::size_t count = std::min<std::size_t>(window->text.size(), wparam - 1);
      std::memcpy(reinterpret_cast<char*>(lparam), window->text.data(), count);
      reinterpret_cast<char*>(lparam)[count] = '\0';
      return static_cast<LRESULT>(count);
    }
    case BM_GETCHECK:
      return window->checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      // Any state other than BST_CHECKED, indeterminate included, clears the mark.
      window->checked = wparam == BST_CHECKED;
      return 0;
    case BM_CLICK:
      // Unlike a scripted press, a click on the dialog itself or on a disabled button, IDCANCEL
      // included, is only logged.
      if (window->id != 0 && window->enabled) Command(window->dialog, window->id);
      else Log("ignored ", window->name, " ", std::to_string(window->id));
      return 0;
    default:
      // Other messages reach the procedure only when sent to the dialog; controls answer 0.
      if (window->id == 0 && window->proc) return window->proc(window, message, wparam, lparam);
      return 0;
  }
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (!window) return FALSE;
  SetControlText(window, text ? text : "");
  return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  // The size check comes before any write, so a zero or negative size leaves the buffer untouched,
  // even for a missing control.
  if (size <= 0) return 0;
  if (!control) {
    buffer[0] = '\0';
    return 0;
  }
  std::size_t count = std::min<std::size_t>(control->text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, control->text.data(), count);
  buffer[count] = '\0';
  return static_cast<UINT>(count);
}

HWND SetFocus(HWND window) {
  // Only logs the call, and always returns null as the previous focus.
  if (window) Log("focus ", window->name, " ", std::to_string(window->id));
  return nullptr;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  if (!window) return FALSE;
  // Returns nonzero when the window was disabled before; the log line is written even when the
  // state stays the same.
  BOOL was_disabled = window->enabled ? FALSE : TRUE;
  window->enabled = enable != FALSE;
  Log("enable ", window->name, " ", std::to_string(window->id), enable ? " 1" : " 0");
  return was_disabled;
}

BOOL SetForegroundWindow(HWND window) {
  if (!window) return FALSE;
  Log("foreground ", window->name);
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (!window) return FALSE;
  *rect = window->rect;
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return Desktop().screen_width;
  if (index == SM_CYSCREEN) return Desktop().screen_height;
  return 0;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!window) return FALSE;
  // With SWP_NOSIZE the window keeps its size and only moves: a 450 by 160 dialog moved to (287,
  // 304) gets the rect {287, 304, 737, 464}.
  LONG width = window->rect.right - window->rect.left, height = window->rect.bottom - window->rect.top;
  if (!(flags & SWP_NOSIZE)) {
    width = cx;
    height = cy;
  }
  window->rect = {x, y, x + width, y + height};
  Log("move ", window->name, " ", std::to_string(x), " ", std::to_string(y));
  return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // Records the box and answers IDOK at once; of the owner, only whether one was given is kept.
  Desktop().boxes.push_back({text ? text : "", caption ? caption : "", type, owner != nullptr});
  return IDOK;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove) {
  DesktopState& desktop = Desktop();
  ++desktop.peeks;
  // The hook runs on every call, before the queue is looked at, so a message it queues is seen by
  // this same call.
  if (desktop.on_peek) desktop.on_peek();
  while (!desktop.queue.empty()) {
    QueuedMessage queued = desktop.queue.front();
    auto target = std::find_if(desktop.open.rbegin(), desktop.open.rend(),
                               [&](HWND__* w) { return w->name == queued.name; });
    // Only the front message is considered, so one whose dialog is not open holds back all the
    // messages behind it.
    if (target == desktop.open.rend()) return FALSE;  // waits until its dialog is open
    // Without PM_REMOVE the message stays in front, and the next peek returns it again.
    if (remove & PM_REMOVE) desktop.queue.erase(desktop.queue.begin());
    *msg = MSG{*target, queued.message, queued.wparam, queued.lparam, 0, {0, 0}};
    return TRUE;
  }
  return FALSE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!window) return FALSE;
  // Keyed by the dialog's template name, so a message posted to a control reaches the dialog's
  // procedure. It is delivered only when a DialogBoxParamA of that template reaches its
  // posted-message loop after WM_INITDIALOG.
  Desktop().posted.push_back({window->dialog->name, message, wparam, lparam});
  return TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageA(const MSG* msg) {
  // Delivers to the dialog's procedure, whichever control the message names.
  if (!msg->hwnd || !msg->hwnd->dialog->proc) return 0;
  return msg->hwnd->dialog->proc(msg->hwnd->dialog, msg->message, msg->wParam, msg->lParam);
}

LONG_PTR SetWindowLongPtrA(HWND, int, LONG_PTR) { return 0; }
