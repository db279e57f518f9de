/*
 * Sends every message box through the log, and shows it with MessageBoxA only in a full-UI run.
 * ShowProblem joins the text, a CR LF and an object name in a stack buffer by way of AppendCut.
 * AppendCut copies until one byte is left and then ends the text, so an overlong object is cut and
 * never overruns the buffer.
 */
#include "core/problem_box.h"

#include "core/messages.h"
#include "core/run_log.h"
#include "core/setup_state.h"
#include "platform/win32.h"

namespace core {
namespace {

// The longest text of messages.h and a MAX_PATH path, with the line break.
constexpr u32 kProblemBoxSize = 192 + kPathSize;
static_assert(sizeof kTextNoWorkFolder < 190 && sizeof kTextPathTooLong < 190 &&
                  sizeof kTextNameIsFolder < 190 && sizeof kTextFileChanged < 190 && sizeof kTextInfMissing < 190 &&
                  sizeof kTextFolderIsFile < 190 && sizeof kTextExtractedTo < 190 && sizeof kTextExtractFolder < 190,
              "every text with a path fits before it");

void AppendCut(char* out, u32* used, const char* text) {
  while (*text != '\0' && *used + 1 < kProblemBoxSize) out[(*used)++] = *text++;
  // The NUL is written even when nothing was copied, so the buffer holds a text after every call.
  out[*used] = '\0';
}

}  // namespace

void ShowBox(const char* text, const char* caption, u32 type) {
  bool shown = g_Setup.Args.Ui == kUiFull;
  Log("message box%s: %s: %s", shown ? "" : " (not shown)", caption, text);
  if (shown) MessageBoxA(nullptr, text, caption, type);
}

void ShowProblem(const char* text, const char* object, const char* caption) {
  char box[kProblemBoxSize];
  u32 used = 0;
  AppendCut(box, &used, text);
  AppendCut(box, &used, "\r\n");
  AppendCut(box, &used, object);
  ShowBox(box, caption);
}

}  // namespace core
