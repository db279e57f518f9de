// The INF installer launch: the INF path from the header's field, the engine's
// program and command line to the character, the start-up record, the current
// directories around the run, and the exit-code rule.
#include "installer/inf_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

// The working directory as each test starts, with no trailing backslash; tests compare
// g_Setup.WorkDir against it after a launch to show that the backslash added while the path is
// built is taken off again.
constexpr char kWork[] = "C:\\TEMP\\$Pellmor.Tmp";
constexpr char kStart[] = "C:\\Downloads";
constexpr char kWindows[] = "C:\\WINDOWS";
constexpr char kSystem[] = "C:\\WINDOWS\\system32";
// Sits between the engine and the INF path in every expected command line; it ends with a blank,
// so an empty INF path leaves the command line ending in that blank.
constexpr char kEntry[] = ",InstallHinfSection DefaultInstall 132 ";

class InfLaunchTest : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    mkdir(Host(kWork).c_str(), 0755);
    mkdir(Host(kStart).c_str(), 0755);
    // The INF field gets the same size as the header reader's text fields, so SetInf can refuse
    // any field that would not fit there.
    g_Setup.InfName = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    g_Setup.InfName[0] = '\0';
    std::strcpy(g_Setup.WorkDir, kWork);
    std::strcpy(g_Setup.StartDir, kStart);
    std::strcpy(g_Setup.SystemDir, kSystem);
    standin::SetCurrentDirectory(kStart);
  }
  // ASSERT_LT ends only this helper, not the calling test, when the field plus its terminator
  // would overflow the buffer.
  void SetInf(const std::string& field) {
    ASSERT_LT(field.size(), core::kHeaderTextSize);
    std::strcpy(g_Setup.InfName, field.c_str());
  }
  // The buffer is filled with 'x' first, so a result left unterminated or never written would show
  // in the returned string; a refused path must come back as "" with fits false.
  std::string Build(bool* fits = nullptr) {
    char path[installer::kInfPathSize];
    std::memset(path, 'x', sizeof path);
    bool ok = installer::BuildInfPath(path, sizeof path);
    if (fits) *fits = ok;
    return path;
  }
  // Each box becomes "caption: text", plus " (styled)" when its type is not plain MB_OK or it had
  // an owner, so a change of style also fails the expectations.
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : standin::RecordedMessageBoxes())
      out.push_back(b.caption + ": " + b.text + (b.type == MB_OK && !b.owned ? "" : " (styled)"));
    return out;
  }
  std::string CurrentDirectory() { return standin::CurrentDirectory(); }
};

// Each "><" in the field becomes the working directory plus one backslash, and only the text
// before the first '|' is used; for example "><sub\\><x.inf" gives the working directory twice, as
// in the "several tokens" case.
TEST_F(InfLaunchTest, InfPathFromTheField) {
  struct Case {
    const char* what;
    std::string work, field, expected;
  } cases[] = {
      {"token and name", kWork, "><setup.inf", "C:\\TEMP\\$Pellmor.Tmp\\setup.inf"},
      {"backslash never doubled", "C:\\TEMP\\$Pellmor.Tmp\\", "><setup.inf", "C:\\TEMP\\$Pellmor.Tmp\\setup.inf"},
      {"text after '|' has no effect", kWork, "><setup.inf|Hello there", "C:\\TEMP\\$Pellmor.Tmp\\setup.inf"},
      {"only the first '|' counts", kWork, "><a.inf|><b.inf|c", "C:\\TEMP\\$Pellmor.Tmp\\a.inf"},
      {"leading '|' gives an empty path", kWork, "|><setup.inf", ""},
      {"several tokens", kWork, "><sub\\><x.inf", "C:\\TEMP\\$Pellmor.Tmp\\sub\\C:\\TEMP\\$Pellmor.Tmp\\x.inf"},
      {"token at the end", kWork, "D:\\x\\><", "D:\\x\\C:\\TEMP\\$Pellmor.Tmp\\"},
      {"no token: unchanged", kWork, "D:\\setup\\Install.inf", "D:\\setup\\Install.inf"},
      {"split token is no token", kWork, ">x<setup.inf", ">x<setup.inf"},
      {"token cut by '|'", kWork, ">|<setup.inf", ">"},
      {"empty field", kWork, "", ""},
      {"empty working directory", "", "><setup.inf", "\\setup.inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::strcpy(g_Setup.WorkDir, c.work.c_str());
    SetInf(c.field);
    bool fits = false;
    EXPECT_EQ(Build(&fits), c.expected);
    // Every case fits the path buffer, even the empty ones, so an empty result here never means a
    // refusal.
    EXPECT_TRUE(fits);
    // The working directory keeps the backslash it was given.
    std::string expected_work = !c.work.empty() && c.work.back() == '\\' ? c.work : c.work + "\\";
    // For the empty working directory the expected value is "\\", the same backslash that begins
    // "\\setup.inf".
    EXPECT_EQ(std::string(g_Setup.WorkDir), expected_work);
  }
}

// The short form replaces the long one only when it is strictly shorter: one character less is
// taken, the same length is not.
TEST_F(InfLaunchTest, ShortFormOnlyWhenShorterAndTheCallSucceeds) {
  const std::string long_path = std::string(kWork) + "\\Long Setup Name.inf";
  testenv::WriteHostFile(Host(long_path), "[Version]");
  SetInf("><Long Setup Name.inf");
  struct Case {
    const char* what;
    std::string short_form, expected;
  } cases[] = {
      {"shorter: taken", "C:\\TEMP\\$PELLM~1.TMP\\LONGSE~1.INF", "C:\\TEMP\\$PELLM~1.TMP\\LONGSE~1.INF"},
      {"one shorter: taken", long_path.substr(1), long_path.substr(1)},
      {"same length: does not fit, long form stays", long_path, long_path},
      {"longer: long form stays", long_path + "x", long_path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::SetShortPathName(long_path, c.short_form);
    EXPECT_EQ(Build(), c.expected);
  }
  // A path that names nothing has no short form: the call fails, the path stays.
  SetInf("><missing file.inf");
  EXPECT_EQ(Build(), std::string(kWork) + "\\missing file.inf");
}

TEST_F(InfLaunchTest, OverlongResultsAreRefused) {
  // The longest working directory (255 characters, no room for the backslash in
  // place) with five tokens: 5 x 256 characters do not fit the path buffer.
  std::string work = "C:\\" + std::string(252, 'w');
  ASSERT_EQ(work.size(), 255u);
  std::strcpy(g_Setup.WorkDir, work.c_str());
  SetInf("><><><");
  bool fits = false;
  // Three tokens need 3 x 256 characters and fit, while five need 5 x 256 and are refused whole.
  EXPECT_EQ(Build(&fits), work + "\\" + work + "\\" + work + "\\");  // three fit: the backslash is still added
  EXPECT_TRUE(fits);
  SetInf("><><><><><");
  EXPECT_EQ(Build(&fits), "");
  EXPECT_FALSE(fits);

  // The launch refuses it with its own message and starts nothing.
  standin::SetCurrentDirectory(kStart);
  // The launch builds the same overlong path and must stop before starting any process.
  installer::LaunchInfInstaller();
  EXPECT_TRUE(standin::RecordedProcesses().empty());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Couldn't initialize installation."});
  EXPECT_EQ(CurrentDirectory(), kStart);
  // Even on this refusal the working directory loses the backslash added for the tokens.
  EXPECT_EQ(std::string(g_Setup.WorkDir), work);
}

// The field's text after '|' must not reach the command line.
TEST_F(InfLaunchTest, CommandLineAndStartupRecordToTheCharacter) {
  SetInf("><setup.inf|ignored");
  installer::LaunchInfInstaller();
  ASSERT_EQ(standin::RecordedProcesses().size(), 1u);
  const standin::ProcessRecord& p = standin::RecordedProcesses()[0];
  EXPECT_EQ(p.command_line,
            "RunDll32.exe SetupApi.dll,InstallHinfSection DefaultInstall 132 C:\\TEMP\\$Pellmor.Tmp\\setup.inf");
  // The engine is named by its full path in the system directory.
  EXPECT_EQ(p.application, "C:\\WINDOWS\\system32\\RunDll32.exe");  // full path: no search
  EXPECT_EQ(p.flags, 0x90u);
  EXPECT_TRUE(p.inherit_handles);
  EXPECT_FALSE(p.has_environment);
  // The launch passes no directory to the start call; instead the process's own current directory
  // is the working directory while the engine starts.
  EXPECT_EQ(p.current_directory_arg, "");
  EXPECT_EQ(p.current_directory, kWork);

  STARTUPINFOA expected;
  std::memset(&expected, 0, sizeof expected);
  expected.cb = sizeof expected;
  expected.dwFlags = STARTF_USESHOWWINDOW;
  expected.wShowWindow = SW_SHOWDEFAULT;
  // Apart from cb, the show-window flag and its value, every field must be zero or null, as in the
  // memset record above.
  const STARTUPINFOA& s = p.startup;
  EXPECT_EQ(s.cb, expected.cb);
  EXPECT_EQ(s.dwFlags, 1u);
  EXPECT_EQ(s.wShowWindow, 10);
  EXPECT_EQ(s.lpReserved, nullptr);
  EXPECT_EQ(s.lpDesktop, nullptr);
  EXPECT_EQ(s.lpTitle, nullptr);
  EXPECT_EQ(s.dwX | s.dwY | s.dwXSize | s.dwYSize | s.dwXCountChars | s.dwYCountChars | s.dwFillAttribute, 0u);
  EXPECT_EQ(s.cbReserved2, 0);
  EXPECT_EQ(s.lpReserved2, nullptr);
  EXPECT_EQ(s.hStdInput, nullptr);
  EXPECT_EQ(s.hStdOutput, nullptr);
  EXPECT_EQ(s.hStdError, nullptr);

  EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  EXPECT_EQ(CurrentDirectory(), kStart);
  // The launch returns to the start directory and strips the backslash it added.
  EXPECT_EQ(std::string(g_Setup.WorkDir), kWork);  // no trailing backslash after the launch
}

TEST_F(InfLaunchTest, EngineChoice) {
  // The Windows 9x engine only where both of its files are in place: SetupX.dll in
  // the system directory and RunDll.exe in the Windows directory, started from there.
  const std::string run_dll32 = "C:\\WINDOWS\\system32\\RunDll32.exe";
  const std::string run_dll = "C:\\WINDOWS\\RunDll.exe";
  struct Case {
    const char* what;
    bool setupx;               // SetupX.dll in the system directory
    bool rundll;               // RunDll.exe in the Windows directory
    bool rundll_in_system;     // RunDll.exe in the system directory
    std::string windows_dir;   // what GetWindowsDirectoryA reports ("" = the call fails)
    std::string application, engine;
  } cases[] = {
      {"neither", false, false, false, kWindows, run_dll32, "RunDll32.exe SetupApi.dll"},
      {"RunDll.exe alone", false, true, false, kWindows, run_dll32, "RunDll32.exe SetupApi.dll"},
      {"SetupX.dll alone (Wine's syswow64)", true, false, false, kWindows, run_dll32, "RunDll32.exe SetupApi.dll"},
      {"both: the Windows 9x engine", true, true, false, kWindows, run_dll, "RunDll.exe SetupX.dll"},
      {"RunDll.exe in the system directory does not count", true, false, true, kWindows, run_dll32,
       "RunDll32.exe SetupApi.dll"},
      {"Windows directory unknown", true, true, false, "", run_dll32, "RunDll32.exe SetupApi.dll"},
      {"Windows directory longer than its buffer", true, true, false, "C:\\" + std::string(130, 'w'), run_dll32,
       "RunDll32.exe SetupApi.dll"},
  };
  SetInf("><setup.inf");
  const std::string setupx = Host(std::string(kSystem) + "\\SetupX.dll");
  const std::string rundll_windows = Host(std::string(kWindows) + "\\RunDll.exe");
  const std::string rundll_system = Host(std::string(kSystem) + "\\RunDll.exe");
  // All three files are removed first, so no case sees the files of the one before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(setupx.c_str());
    unlink(rundll_windows.c_str());
    unlink(rundll_system.c_str());
    if (c.setupx) testenv::WriteHostFile(setupx, "MZ");
    if (c.rundll) testenv::WriteHostFile(rundll_windows, "MZ");
    if (c.rundll_in_system) testenv::WriteHostFile(rundll_system, "MZ");
    standin::SetWindowsDirectory(c.windows_dir);
    std::size_t before = standin::RecordedProcesses().size();
    installer::LaunchInfInstaller();
    ASSERT_EQ(standin::RecordedProcesses().size(), before + 1);
    const standin::ProcessRecord& p = standin::RecordedProcesses().back();
    EXPECT_EQ(p.application, c.application);
    // The command line is the engine text, kEntry, then the built path, whichever engine is
    // chosen.
    EXPECT_EQ(p.command_line, c.engine + kEntry + kWork + "\\setup.inf");
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  }
  // SetupX.dll elsewhere (the start folder, the working directory) does not count.
  unlink(setupx.c_str());
  testenv::WriteHostFile(rundll_windows, "MZ");
  standin::SetWindowsDirectory(kWindows);
  testenv::WriteHostFile(Host(std::string(kStart) + "\\SetupX.dll"), "MZ");
  testenv::WriteHostFile(Host(std::string(kWork) + "\\SetupX.dll"), "MZ");
  // With RunDll.exe in place but SetupX.dll only in the start and working folders, the 32-bit
  // engine is still chosen.
  installer::LaunchInfInstaller();
  EXPECT_EQ(standin::RecordedProcesses().back().application, run_dll32);
}

// What the stand-in's WoW64 queries answer: IsWow64Process2's process machine
// (0 = not under WoW64) and its call's result, and IsWow64Process's flag.
struct Wow64Answers {
  WORD process_machine;
  BOOL query2_result;
  BOOL wow64;
} g_wow64;

// Stands in for IsWow64Process2: it checks that it is asked about the current process, reports the
// scripted process machine and a fixed native machine, and returns the scripted result.
BOOL FakeIsWow64Process2(HANDLE process, WORD* process_machine, WORD* native_machine) {
  EXPECT_EQ(process, platform::CurrentProcess());
  *process_machine = g_wow64.process_machine;
  *native_machine = 0x8664;
  return g_wow64.query2_result;
}
// Stands in for IsWow64Process; it always succeeds and reports only the scripted flag.
BOOL FakeIsWow64Process(HANDLE process, BOOL* wow64) {
  EXPECT_EQ(process, platform::CurrentProcess());
  *wow64 = g_wow64.wow64;
  return TRUE;
}

TEST_F(InfLaunchTest, NativeEngineUnderWow64) {
  // A package flagged for the native engine gets <Windows>\Sysnative\RunDll32.exe
  // under WoW64, with the command line unchanged; everywhere else, and without
  // the flag, the engine of the system directory as before.
  constexpr WORD kI386 = 0x14c;
  const std::string native = "C:\\WINDOWS\\Sysnative\\RunDll32.exe";
  const std::string system = "C:\\WINDOWS\\system32\\RunDll32.exe";
  enum Queries { Neither, OnlyOld, Both };
  struct Case {
    const char* what;
    u32 flags;
    Queries queries;
    Wow64Answers answers;
    std::string system_dir, application;
  } cases[] = {
      {"flag, x86 under x64 (IsWow64Process2)", 1, Both, {kI386, TRUE, TRUE}, kSystem, native},
      {"flag, x86 on ARM64: IsWow64Process denies it, IsWow64Process2 knows", 1, Both, {kI386, TRUE, FALSE}, kSystem,
       native},
      {"flag, not under WoW64", 1, Both, {0, TRUE, FALSE}, kSystem, system},
      {"flag, IsWow64Process2 fails", 1, Both, {kI386, FALSE, TRUE}, kSystem, system},
      {"flag, only IsWow64Process (before Windows 10 1709), under WoW64", 1, OnlyOld, {0, TRUE, TRUE}, kSystem,
       native},
      {"flag, only IsWow64Process, not under WoW64", 1, OnlyOld, {0, TRUE, FALSE}, kSystem, system},
      {"flag, neither query (the oldest systems)", 1, Neither, {kI386, TRUE, TRUE}, kSystem, system},
      {"no flag, under WoW64: the 32-bit engine as before", 0, Both, {kI386, TRUE, TRUE}, kSystem, system},
      {"other bits without the flag", 0xFFFFFFFEu, Both, {kI386, TRUE, TRUE}, kSystem, system},
      {"flag among unknown bits", 0xFFFFFFFFu, Both, {kI386, TRUE, TRUE}, kSystem, native},
      {"Wine reports syswow64 as the system directory", 1, Both, {kI386, TRUE, TRUE}, "C:\\windows\\syswow64",
       "C:\\windows\\Sysnative\\RunDll32.exe"},
  };
  SetInf("><setup.inf");
  // Sets the package flags and system directory, launches once, expects exactly one new process
  // and no message box, and returns a copy of the newest record.
  auto launch = [&](u32 flags, const std::string& system_dir) {
    g_Setup.PackageFlags = flags;
    std::strcpy(g_Setup.SystemDir, system_dir.c_str());
    std::size_t before = standin::RecordedProcesses().size();
    installer::LaunchInfInstaller();
    EXPECT_EQ(standin::RecordedProcesses().size(), before + 1);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
    return standin::RecordedProcesses().back();
  };
  // Only the low bit of the flags selects the native engine: 0xFFFFFFFE does not, 0xFFFFFFFF does.
  // In the Wine case Sysnative is put under the system directory's parent, keeping its lower case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::ProvideProc("IsWow64Process2",
                         c.queries == Both ? reinterpret_cast<FARPROC>(&FakeIsWow64Process2) : nullptr);
    standin::ProvideProc("IsWow64Process",
                         c.queries != Neither ? reinterpret_cast<FARPROC>(&FakeIsWow64Process) : nullptr);
    // The fakes read g_wow64 when they are called, so the answers must be set before the launch.
    g_wow64 = c.answers;
    standin::ProcessRecord p = launch(c.flags, c.system_dir);
    EXPECT_EQ(p.application, c.application);
    // Only the application changes under WoW64; the command line still names RunDll32.exe and
    // SetupApi.dll.
    EXPECT_EQ(p.command_line, std::string("RunDll32.exe SetupApi.dll") + kEntry + kWork + "\\setup.inf");
  }
  // Where the Windows 9x engine's files stand too, the native engine still wins
  // under WoW64; without the flag they keep their old meaning.
  g_wow64 = {kI386, TRUE, TRUE};
  testenv::WriteHostFile(Host(std::string(kSystem) + "\\SetupX.dll"), "MZ");
  testenv::WriteHostFile(Host(std::string(kWindows) + "\\RunDll.exe"), "MZ");
  // With the flag under WoW64 the native engine beats the Windows 9x engine; without it those two
  // files choose RunDll.exe again.
  EXPECT_EQ(launch(1, kSystem).application, native);
  EXPECT_EQ(launch(0, kSystem).application, "C:\\WINDOWS\\RunDll.exe");
}

TEST_F(InfLaunchTest, EmptyFieldEndsTheCommandLineWithTheBlank) {
  installer::LaunchInfInstaller();
  ASSERT_EQ(standin::RecordedProcesses().size(), 1u);
  // With an empty field the built path is empty, so kEntry's blank ends the command line.
  EXPECT_EQ(standin::RecordedProcesses()[0].command_line, "RunDll32.exe SetupApi.dll" + std::string(kEntry));
}

// The engine's exit code is passed on unchanged except in three cases: exit code 0xFFFFFFFF, a
// failed start and an unreadable exit code. Each of these gives 1603 and the error box.
TEST_F(InfLaunchTest, ExitCodeRule) {
  struct Case {
    const char* what;
    bool start_fails;
    unsigned exit_code;
    bool code_unreadable;
    bool message;
    unsigned process_exit;  // what the launch returns for the installer's own exit code
  } cases[] = {
      {"exit 0", false, 0, false, false, 0},
      {"exit 1", false, 1, false, false, 1},
      {"a reboot is needed", false, 3010, false, false, 3010},
      {"an error code", false, 0x80070002u, false, false, 0x80070002u},
      {"exit -2", false, 0xFFFFFFFEu, false, false, 0xFFFFFFFEu},
      {"exit -1", false, 0xFFFFFFFFu, false, true, 1603},
      {"start failure", true, 0, false, true, 1603},
      {"exit code cannot be read", false, 0, true, true, 1603},
  };
  SetInf("><setup.inf");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Reset();
    standin::SetDriveRoot('C', root_);
    standin::SetCurrentDirectory(kStart);
    standin::FailExitCodeQuery(c.code_unreadable);
    std::string seen_directory;
    // The callback runs while the scripted engine runs and records the current directory at that
    // moment; when the start fails it never runs, and the string stays empty.
    standin::ScriptProcess(c.start_fails, c.exit_code, [&] { seen_directory = CurrentDirectory(); });
    EXPECT_EQ(installer::LaunchInfInstaller(), c.process_exit);
    EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
    // The engine runs in the working directory.
    EXPECT_EQ(seen_directory, c.start_fails ? "" : kWork);
    std::vector<std::string> expected;
    if (c.message) expected.push_back("Error: Couldn't initialize installation.");
    EXPECT_EQ(Boxes(), expected);
    EXPECT_EQ(CurrentDirectory(), kStart);  // restored on every way out
  }
}

// Without a system directory, or with a working directory that cannot be entered, the launch
// returns kExitFailed, shows its error box and starts nothing.
TEST_F(InfLaunchTest, NoEngineWithoutItsPlace) {
  SetInf("><setup.inf");
  struct Case {
    const char* what;
    std::string system, work;
  } cases[] = {
      {"system directory unknown", "", kWork},
      {"working directory cannot be entered", kSystem, "C:\\TEMP\\gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Reset();
    standin::SetDriveRoot('C', root_);
    standin::SetCurrentDirectory(kStart);
    std::strcpy(g_Setup.SystemDir, c.system.c_str());
    std::strcpy(g_Setup.WorkDir, c.work.c_str());
    EXPECT_EQ(installer::LaunchInfInstaller(), core::kExitFailed);
    EXPECT_TRUE(standin::RecordedProcesses().empty());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error: Couldn't initialize installation."});
    EXPECT_EQ(CurrentDirectory(), kStart);
  }
}

TEST_F(InfLaunchTest, LongestPathFitsTheCommandLine) {
  // A path that fills its buffer to the last byte still goes into the command
  // line whole: the command line buffer is sized for the longest path.
  std::string work = "C:\\" + std::string(196, 'w');  // 199 characters: 200 per token
  std::strcpy(g_Setup.WorkDir, work.c_str());
  // The launch must be able to enter this long working directory, so it is created on the host.
  mkdir(Host(work).c_str(), 0755);
  std::string tail(installer::kInfPathSize - 1 - 4 * 200, 'n');
  SetInf("><><><><" + tail);
  ASSERT_EQ(Build().size(), installer::kInfPathSize - 1);
  installer::LaunchInfInstaller();
  ASSERT_EQ(standin::RecordedProcesses().size(), 1u);
  // 25 is the length of "RunDll32.exe SetupApi.dll" and 39 the length of kEntry, so the whole path
  // follows them uncut.
  EXPECT_EQ(standin::RecordedProcesses()[0].command_line.size(), 25 + 39 + installer::kInfPathSize - 1);
  EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  // One more character does not fit and is refused, never cut.
  SetInf("><><><><" + tail + "n");
  bool fits = true;
  // The refusal gives an empty path, not one cut to the buffer's length.
  EXPECT_EQ(Build(&fits), "");
  EXPECT_FALSE(fits);
}

}  // namespace
