// The command line: GetCommandLineW's text split into arguments and matched
// against the switch table; the usage box for /? and for what is not understood.
#include "startup/command_line.h"

#include <stddef.h>

#include "core/messages.h"
#include "core/problem_box.h"

namespace startup {
namespace {

// What a switch does, one byte per name of kSwitchNames, in the same order:
// bits 0-1 the user interface it asks for (kUiFull, kUiPassive, kUiQuiet),
// then one bit each for ExtractOnly, NoRestart and Help, then the value it
// takes (bits 5-6: none, or which of the three value fields) and whether the
// value is required (bit 7).
constexpr u8 kExtract = 1 << 2;
constexpr u8 kNoRestart = 1 << 3;
constexpr u8 kHelp = 1 << 4;
constexpr u32 kTargetShift = 5;
constexpr u8 kToFolder = 1 << kTargetShift;    // ExtractFolder
constexpr u8 kToLogFile = 2 << kTargetShift;   // LogFile; also sets Log
constexpr u8 kToPassword = 3 << kTargetShift;  // Password
constexpr u8 kValueRequired = 1 << 7;

// The switch names, lower case, each ended by a NUL: one block of text with no
// pointers to relocate.
constexpr char kSwitchNames[] =
    "q\0s\0quiet\0silent\0verysilent\0qn\0passive\0qb\0x\0c\0t\0log\0norestart\0password\0?\0help\0h\0";
constexpr u8 kQuiet = core::kUiQuiet, kPassive = core::kUiPassive;
constexpr u8 kSwitchKinds[] = {
    kQuiet,
    kQuiet,
    kQuiet,
    kQuiet,
    kQuiet,
    kQuiet,  // q s quiet silent verysilent qn
    kPassive,
    kPassive,                      // passive qb
    kExtract | kToFolder,          // x[:folder]
    kExtract,                      // c
    kToFolder | kValueRequired,    // t:folder
    kToLogFile,                    // log[=file]
    kNoRestart,                    // norestart
    kToPassword | kValueRequired,  // password=text
    kHelp,
    kHelp,
    kHelp,  // ? help h
};
static_assert(sizeof kSwitchKinds == 17, "one kind per name");
// The value fields follow each other in the order of the target numbers.
static_assert(offsetof(core::CommandLine, LogFile) == offsetof(core::CommandLine, ExtractFolder) + sizeof(WCHAR*) &&
                  offsetof(core::CommandLine, Password) == offsetof(core::CommandLine, LogFile) + sizeof(WCHAR*),
              "ExtractFolder, LogFile, Password in a row");

bool IsBlank(WCHAR c) { return c == ' ' || c == '\t'; }

// The program name: a quoted one runs to the closing quote, another to the first blank.
WCHAR* SkipProgramName(WCHAR* p) {
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') ++p;
    if (*p != 0) ++p;
  } else {
    while (*p != 0 && !IsBlank(*p)) ++p;
  }
  return p;
}

// The next argument at *cursor, with its quotes dropped, NUL-terminated in place;
// null at the end of the line. *cursor moves behind it.
WCHAR* NextArgument(WCHAR** cursor) {
  WCHAR* p = *cursor;
  while (IsBlank(*p)) ++p;
  if (*p == 0) return nullptr;
  WCHAR* argument = p;
  WCHAR* out = p;
  bool quoted = false;
  for (; *p != 0 && (quoted || !IsBlank(*p)); ++p) {
    if (*p == '"')
      quoted = !quoted;
    else
      *out++ = *p;
  }
  *cursor = *p != 0 ? p + 1 : p;
  *out = 0;  // out never passes p: the blank (or the end) is overwritten at most
  return argument;
}

// The kind of the switch named by name[0 .. length), or 0 when there is none
// (every switch has a kind other than 0).
u8 FindSwitch(const WCHAR* name, u32 length) {
  const char* entry = kSwitchNames;
  for (u8 kind : kSwitchKinds) {
    u32 i = 0;
    for (; i < length; ++i) {
      WCHAR c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<WCHAR>(c + ('a' - 'A'));
      if (c != static_cast<u8>(entry[i])) break;
    }
    if (i == length && entry[i] == '\0') return kind;
    while (*entry++ != '\0') {
    }
  }
  return 0;
}

// Applies one argument; false when it is not understood.
bool TakeArgument(WCHAR* argument, core::CommandLine* args) {
  if (argument[0] != '/' && argument[0] != '-') return false;
  WCHAR* name = argument + 1;
  u32 length = 0;
  while (name[length] != 0 && name[length] != '=' && name[length] != ':') ++length;
  const WCHAR* value = name[length] != 0 ? name + length + 1 : nullptr;
  u8 kind = FindSwitch(name, length);
  u32 target = kind >> kTargetShift & 3;
  if (kind == 0 || (value && target == 0) || (!value && (kind & kValueRequired))) return false;
  // "/X:" names no folder; "/PASSWORD=" is the empty password.
  if (value && (value[0] != 0 || target == (kToPassword >> kTargetShift))) (&args->ExtractFolder)[target - 1] = value;
  if (target == (kToLogFile >> kTargetShift)) args->Log = true;
  u8 ui = kind & 3;
  if (ui > args->Ui) args->Ui = ui;  // the quietest asked wins
  if (kind & kExtract) args->ExtractOnly = true;
  if (kind & kNoRestart) args->NoRestart = true;
  if (kind & kHelp) args->Help = true;
  return true;
}

}  // namespace

void ParseCommandLine(WCHAR* line, core::CommandLine* args) {
  WCHAR* cursor = SkipProgramName(line);
  while (WCHAR* argument = NextArgument(&cursor)) {
    if (!TakeArgument(argument, args) && !args->Unknown) args->Unknown = argument;
  }
  // /T names the folder of /C (/X sets both): alone it would install from a
  // folder of the deployer's, which the run cannot own. Not understood; the
  // argument is "/T:" and the folder, which it points at.
  if (args->ExtractFolder && !args->ExtractOnly && !args->Unknown) args->Unknown = args->ExtractFolder - 3;
  if (args->Ui != core::kUiFull) args->NoRestart = true;
}

bool AnswerCommandLine(u32* exit_code) {
  const core::CommandLine& args = core::g_Setup.Args;
  if (args.Unknown) {
    // The argument as the code page shows it ('?' for letters it lacks), at most
    // 80 characters of it: 3 bytes each at most, as in UTF-8, and the whole
    // within wsprintfA's 1024.
    char text[1025];
    static_assert(sizeof core::kTextUnknownArgument + 3 * 80 + sizeof core::kTextUsage < 1024, "the box fits");
    wsprintfA(text, "%s%.80S%s", core::kTextUnknownArgument, args.Unknown, core::kTextUsage);
    core::ShowBox(text, core::kCaptionError);
    *exit_code = core::kExitBadCommandLine;
    return true;
  }
  if (args.Help) {
    core::ShowBox(core::kTextUsage + 4, core::kCaptionSetup);  // without the line breaks in front
    *exit_code = core::kExitDone;
    return true;
  }
  return false;
}

}  // namespace startup
