// The command-line parser over real command lines: how deployment tools, shells
// and people write them (quotes, both separators, repeated and conflicting
// switches, a program path with blanks).
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <string>

#include "core/setup_state.h"

namespace {

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
std::string Narrow(const WCHAR* wide) {
  if (!wide) return "(none)";
  std::string out;
  for (; *wide; ++wide) out += static_cast<char>(*wide);
  return out;
}

struct Case {
  const char* line;
  u8 ui;
  bool extract_only, no_restart, help, log;
  const char* folder;    // "(none)" when not given
  const char* log_file;  // "(none)" when not given
  const char* password;  // "(none)" when not given
  const char* unknown;   // "(none)" when everything was understood
};

constexpr u8 kFull = core::kUiFull, kPassive = core::kUiPassive, kQuiet = core::kUiQuiet;
constexpr const char* kNone = "(none)";

TEST(CommandLineTest, RealCommandLines) {
  const Case cases[] = {
      // No argument: the run as without a command line.
      {"setup.exe", kFull, false, false, false, false, kNone, kNone, kNone, kNone},
      {"\"C:\\Users\\Ann Lee\\Downloads\\setup.exe\"", kFull, false, false, false, false, kNone, kNone, kNone, kNone},
      {"\"C:\\Users\\Ann Lee\\Downloads\\setup.exe\"   ", kFull, false, false, false, false, kNone, kNone, kNone,
       kNone},
      // Quiet and its aliases, any case, '/' or '-', quiet implies no restart.
      {"setup.exe /Q", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /q", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe -S", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /quiet", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /Silent", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /VERYSILENT", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /qn", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      // A quoted program path followed at once by its first switch.
      {"\"C:\\Program Files\\setup.exe\"/Q", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      // Passive and its alias.
      {"setup.exe /passive", kPassive, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /QB", kPassive, false, true, false, false, kNone, kNone, kNone, kNone},
      // Conflicting: the quietest wins, in either order.
      {"setup.exe /passive /Q", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /Q /passive", kQuiet, false, true, false, false, kNone, kNone, kNone, kNone},
      // The log: both separators, quotes around a path with blanks, quotes inside.
      {"setup.exe /Q /LOG", kQuiet, false, true, false, true, kNone, kNone, kNone, kNone},
      {"setup.exe /Q /LOG=C:\\logs\\setup.log", kQuiet, false, true, false, true, kNone, "C:\\logs\\setup.log", kNone,
       kNone},
      {"setup.exe /log:C:\\logs\\setup.log", kFull, false, false, false, true, kNone, "C:\\logs\\setup.log", kNone,
       kNone},
      {"setup.exe /Q \"/LOG=C:\\My Logs\\setup.log\"", kQuiet, false, true, false, true, kNone,
       "C:\\My Logs\\setup.log", kNone, kNone},
      {"setup.exe /Q /LOG=\"C:\\My Logs\\setup.log\" /NORESTART", kQuiet, false, true, false, true, kNone,
       "C:\\My Logs\\setup.log", kNone, kNone},
      // Repeated: the last value counts.
      {"setup.exe /LOG=a.log /LOG=b.log", kFull, false, false, false, true, kNone, "b.log", kNone, kNone},
      // Extract only: /X with and without a folder, the pair /C /T:, a folder
      // ending in a backslash, a quoted one.
      {"setup.exe /X", kFull, true, false, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /X:", kFull, true, false, false, false, kNone, kNone, kNone, kNone},
      {"setup.exe /x:C:\\Drivers\\", kFull, true, false, false, false, "C:\\Drivers\\", kNone, kNone, kNone},
      {"setup.exe /X=\"C:\\Driver Files\\net\" /Q", kQuiet, true, true, false, false, "C:\\Driver Files\\net", kNone,
       kNone, kNone},
      {"setup.exe /C /T:C:\\Drivers", kFull, true, false, false, false, "C:\\Drivers", kNone, kNone, kNone},
      {"setup.exe /T:C:\\Drivers /C /Q", kQuiet, true, true, false, false, "C:\\Drivers", kNone, kNone, kNone},
      {"setup.exe /C", kFull, true, false, false, false, kNone, kNone, kNone, kNone},
      // No restart alone.
      {"setup.exe /NORESTART", kFull, false, true, false, false, kNone, kNone, kNone, kNone},
      // The password: after '=', or ':', kept as typed (case and separators), may be empty.
      {"setup.exe /Q /PASSWORD=Se:cr=Et", kQuiet, false, true, false, false, kNone, kNone, "Se:cr=Et", kNone},
      {"setup.exe /password:\"two words\"", kFull, false, false, false, false, kNone, kNone, "two words", kNone},
      {"setup.exe /PASSWORD=", kFull, false, false, false, false, kNone, kNone, "", kNone},
      // Help.
      {"setup.exe /?", kFull, false, false, true, false, kNone, kNone, kNone, kNone},
      {"setup.exe -h", kFull, false, false, true, false, kNone, kNone, kNone, kNone},
      {"setup.exe /HELP", kFull, false, false, true, false, kNone, kNone, kNone, kNone},
      // Not understood: the first one is named; the rest is still read.
      {"setup.exe /Z", kFull, false, false, false, false, kNone, kNone, kNone, "/Z"},
      {"setup.exe install", kFull, false, false, false, false, kNone, kNone, kNone, "install"},
      {"setup.exe /Q /bogus /other", kQuiet, false, true, false, false, kNone, kNone, kNone, "/bogus"},
      {"setup.exe /quietly", kFull, false, false, false, false, kNone, kNone, kNone, "/quietly"},
      {"setup.exe /", kFull, false, false, false, false, kNone, kNone, kNone, "/"},
      {"setup.exe /Q=1", kFull, false, false, false, false, kNone, kNone, kNone, "/Q=1"},
      {"setup.exe /NORESTART:yes", kFull, false, false, false, false, kNone, kNone, kNone, "/NORESTART:yes"},
      {"setup.exe /T", kFull, false, false, false, false, kNone, kNone, kNone, "/T"},
      {"setup.exe /PASSWORD", kFull, false, false, false, false, kNone, kNone, kNone, "/PASSWORD"},
      {"setup.exe /T:C:\\Drivers", kFull, false, false, false, false, "C:\\Drivers", kNone, kNone, "/T:C:\\Drivers"},
      {"setup.exe \"/unknown thing\" /Q", kQuiet, false, true, false, false, kNone, kNone, kNone, "/unknown thing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::u16string line = Wide(c.line);
    core::CommandLine args{};
    startup::ParseCommandLine(line.data(), &args);
    EXPECT_EQ(args.Ui, c.ui);
    EXPECT_EQ(args.ExtractOnly, c.extract_only);
    EXPECT_EQ(args.NoRestart, c.no_restart);
    EXPECT_EQ(args.Help, c.help);
    EXPECT_EQ(args.Log, c.log);
    EXPECT_EQ(Narrow(args.ExtractFolder), c.folder);
    EXPECT_EQ(Narrow(args.LogFile), c.log_file);
    EXPECT_EQ(Narrow(args.Password), c.password);
    EXPECT_EQ(Narrow(args.Unknown), c.unknown);
  }
}

// The values point into the line, which the parser cut up in place; nothing is
// read past its end, even when a quote is never closed.
TEST(CommandLineTest, UnclosedQuoteRunsToTheEnd) {
  std::u16string line = u"setup.exe /LOG=\"C:\\a b\\x.log /Q";
  core::CommandLine args{};
  startup::ParseCommandLine(line.data(), &args);
  EXPECT_EQ(Narrow(args.LogFile), "C:\\a b\\x.log /Q");
  EXPECT_EQ(args.Ui, core::kUiFull);
  EXPECT_GE(args.LogFile, line.data());
  EXPECT_LT(args.LogFile, line.data() + line.size());
}

// Letters beyond ASCII in a value come through as they are.
TEST(CommandLineTest, WideLettersInValues) {
  std::u16string line = u"setup.exe /X:C:\\Треiber /PASSWORD=пароль";
  core::CommandLine args{};
  startup::ParseCommandLine(line.data(), &args);
  EXPECT_EQ(std::u16string(args.ExtractFolder), u"C:\\Треiber");
  EXPECT_EQ(std::u16string(args.Password), u"пароль");
}

}  // namespace
