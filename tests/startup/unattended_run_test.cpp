// Whole runs with a command line, from the entry point to the exit code, over the
// stand-in: quiet and passive installs, extract-only, the log, /? and unknown
// arguments, and the quiet failures. With no argument the run is the one that
// prepare_setup_test.cpp proves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/messages.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "startup/prepare_setup.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

class UnattendedRunTest : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    platform::Free(g_Setup.CrcTable);  // the run allocates and builds its own
    g_Setup.CrcTable = nullptr;
    mkdir(Host("C:\\Downloads").c_str(), 0755);
    standin::SetModuleFileName("C:\\Downloads\\Setup.exe");
    standin::SetCurrentDirectory("C:\\Downloads");
    SYSTEMTIME now = {2026, 12, 0, 13, 21, 5, 9, 0};
    standin::SetLocalTime(now);
  }
  // Writes the package (INF and a text file; the text encrypted when `password`
  // is given), runs it with `arguments`, returns the exit code.
  unsigned Run(const std::string& arguments, packer::PackageFields fields = {}, const std::string& password = "",
               bool damaged = false) {
    packer::ArchiveEntry inf;
    inf.name = "setup.inf";
    inf.data = {'[', 'V', ']'};
    packer::ArchiveEntry text;
    text.name = "docs/readme.txt";
    text.data = {'h', 'i'};
    text.level = 6;
    text.password = password;
    if (damaged) text.crc = 0x12345678;
    if (fields.inf.empty()) fields.inf = "><setup.inf";
    testenv::WriteHostFile(Host("C:\\Downloads\\Setup.exe"), testenv::MakePackage(fields, {inf, text}));
    standin::SetCommandLine("\"C:\\Downloads\\Setup.exe\" " + arguments);
    try {
      return startup::RunSetup();
    } catch (const standin::ProcessExit& exit) {
      return exit.code;
    }
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : standin::RecordedMessageBoxes()) out.push_back(b.caption + ": " + b.text);
    return out;
  }
  std::vector<std::string> Opened() {
    std::vector<std::string> out;
    for (const std::string& line : standin::DesktopLog())
      if (line.rfind("open ", 0) == 0) out.push_back(line.substr(5));
    return out;
  }
  std::string Log(const std::string& path) { return testenv::ReadHostFile(Host(path)); }
  bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The quiet install: no dialog and no message box, the licence taken as
// accepted, the engine told not to restart, the files gone, the log written.
TEST_F(UnattendedRunTest, QuietInstallWithLog) {
  packer::PackageFields f;
  f.title = "Hello";
  f.licence = "Licence text";
  f.keep_open = 1;
  standin::ScriptProcess(false, 0);
  EXPECT_EQ(Run("/Q /LOG=C:\\setup.log", f), 0u);
  EXPECT_TRUE(Opened().empty());
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_EQ(standin::RecordedProcesses()[0].command_line,
            "RunDll32.exe SetupApi.dll,InstallHinfSection DefaultInstall 128 C:\\TEMP\\$Pellmor.Tmp\\setup.inf");
  EXPECT_TRUE(testenv::ListTree(Host("C:\\TEMP")).empty());
  std::string log = Log("C:\\setup.log");
  EXPECT_TRUE(Has(log, "package: C:\\Downloads\\Setup.exe\r\n")) << log;
  EXPECT_TRUE(Has(log, "integrity check passed, not signed\r\n")) << log;
  EXPECT_TRUE(Has(log, "entry C:\\TEMP\\$Pellmor.Tmp\\setup.inf, 3 bytes: ok\r\n")) << log;
  EXPECT_TRUE(Has(log, "entry C:\\TEMP\\$Pellmor.Tmp\\docs\\readme.txt, 2 bytes: ok\r\n")) << log;
  EXPECT_TRUE(Has(log, "DefaultInstall 128 C:\\TEMP\\$Pellmor.Tmp\\setup.inf\r\n")) << log;
  EXPECT_TRUE(Has(log, "setup engine exit code: 0\r\n")) << log;
  EXPECT_TRUE(Has(log, "clean-up: 2 files deleted\r\n")) << log;
  EXPECT_EQ(log.substr(log.size() - 19), "exit code 0: done\r\n") << log;
  EXPECT_EQ(g_Setup.LogFile, nullptr) << "the log is closed at the end";
}

// Every quiet failure: no window, no box, the code a deployment tool reads,
// nothing left in the temp folder, the reason in the log.
TEST_F(UnattendedRunTest, QuietFailures) {
  struct Case {
    const char* what;
    std::string arguments;
    std::string password;  // of the encrypted entry
    bool damaged;
    bool needs_admin;
    unsigned code;
    const char* logged;
  } cases[] = {
      {"damaged entry", "/Q /LOG=C:\\x.log", "", true, false, core::kExitFailed,
       "message box (not shown): Error: Error extracting file(s)."},
      {"password missing", "/Q /LOG=C:\\x.log", "pw", false, false, core::kExitFailed,
       "docs\\readme.txt, 2 bytes: refused: no right password"},
      {"password wrong", "/S /PASSWORD=nope /LOG=C:\\x.log", "pw", false, false, core::kExitFailed,
       "docs\\readme.txt, 2 bytes: refused: no right password"},
      {"administrator rights missing", "/quiet /LOG=C:\\x.log", "", false, true, core::kExitNeedAdmin,
       "message box (not shown): Error: You need to have aministrative privileges to run this program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    standin::SetTokenGroups({{{5, 32, 545}, 0}});
    packer::PackageFields f;
    f.needs_admin = c.needs_admin;
    EXPECT_EQ(Run(c.arguments, f, c.password, c.damaged), c.code);
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(standin::RecordedProcesses().empty());
    EXPECT_TRUE(testenv::ListTree(Host("C:\\TEMP")).empty());
    std::string log = Log("C:\\x.log");
    EXPECT_TRUE(Has(log, c.logged)) << log;
    EXPECT_TRUE(Has(log, "exit code " + std::to_string(c.code) + ": ")) << log;
  }
}

// The right password on the command line opens the entry without a dialog.
TEST_F(UnattendedRunTest, QuietPasswordFromTheCommandLine) {
  standin::ScriptProcess(false, 3010);
  EXPECT_EQ(Run("/VERYSILENT /PASSWORD=pw", {}, "pw"), 3010u);
  EXPECT_TRUE(Opened().empty());
  EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
}

// Passive: the main window shows and presses Install itself; the licence is
// taken as accepted, and the window closes itself after setup (KeepOpen aside).
TEST_F(UnattendedRunTest, PassiveRunsByItself) {
  packer::PackageFields f;
  f.title = "Hello";
  f.licence = "Licence text";
  f.keep_open = 1;
  standin::ScriptProcess(false, 0);
  EXPECT_EQ(Run("/passive", f), 0u);
  EXPECT_EQ(Opened(), std::vector<std::string>{"DLG_MAIN"});
  EXPECT_EQ(standin::UnscriptedDialogs(), 0);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(standin::ControlTexts("DLG_MAIN", 2), (std::vector<std::string>{"&Close", "&Finish"}));
  EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_TRUE(testenv::ListTree(Host("C:\\TEMP")).empty());
}

// Extract only: into the run's own folder (kept, named in the log) or into the
// deployer's folder (made with its parents); no engine runs, nothing is deleted.
TEST_F(UnattendedRunTest, ExtractOnly) {
  struct Case {
    const char* what;
    std::string arguments;
    std::string folder;  // where the files land
  } cases[] = {
      {"own folder under the temp path", "/Q /X /LOG=C:\\x.log", "C:\\TEMP\\$Pellmor.Tmp"},
      {"a new folder with its parents", "/Q /X:C:\\Drivers\\Net /LOG=C:\\x.log", "C:\\Drivers\\Net"},
      {"the pair /C /T:, relative to the current directory", "/C /T:out /Q /LOG=C:\\x.log", "C:\\Downloads\\out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(Run(c.arguments), 0u);
    EXPECT_TRUE(Opened().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(standin::RecordedProcesses().empty());
    EXPECT_EQ(testenv::ListTree(Host(c.folder)), (std::vector<std::string>{"docs/", "docs/readme.txt", "setup.inf"}));
    std::string log = Log("C:\\x.log");
    EXPECT_TRUE(Has(log, core::kTextExtractedTo + std::string("\r\n") + c.folder)) << log;
    EXPECT_TRUE(Has(log, "extracted files kept")) << log;
  }
}

// With its window, extract-only names the folder in a box at the end.
TEST_F(UnattendedRunTest, ExtractOnlyWithWindowNamesTheFolder) {
  standin::ScriptDialog("DLG_MAIN", {standin::Press(IDOK)});
  EXPECT_EQ(Run("/X:C:\\Out"), 0u);
  EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Setup: ") + core::kTextExtractedTo + "\r\nC:\\Out"});
  EXPECT_TRUE(standin::RecordedProcesses().empty());
  EXPECT_EQ(testenv::ListTree(Host("C:\\Out")), (std::vector<std::string>{"docs/", "docs/readme.txt", "setup.inf"}));
}

// /? and arguments not understood answer before the package is read.
TEST_F(UnattendedRunTest, HelpAndUnknownArguments) {
  struct Case {
    const char* what;
    std::string arguments;
    unsigned code;
    std::vector<std::string> boxes;
  } cases[] = {
      {"help", "/?", 0, {std::string("Setup: ") + (core::kTextUsage + 4)}},
      {"help, quietly", "/Q /?", 0, {}},
      {"unknown",
       "/bogus",
       core::kExitBadCommandLine,
       {std::string("Error: ") + core::kTextUnknownArgument + "/bogus" + core::kTextUsage}},
      {"unknown, quietly", "/bogus /Q", core::kExitBadCommandLine, {}},
      {"unknown letters shown as the code page can",
       "/Ω",
       core::kExitBadCommandLine,
       {std::string("Error: ") + core::kTextUnknownArgument + "/?" + core::kTextUsage}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    EXPECT_EQ(Run(c.arguments + " /LOG=C:\\x.log"), c.code);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_TRUE(Opened().empty());
    std::string log = Log("C:\\x.log");
    EXPECT_TRUE(Has(log, "exit code " + std::to_string(c.code))) << log;
    EXPECT_FALSE(Has(log, "package: ")) << "the package is not read";
  }
}

// The default log name: the temp path, the local time; an existing file of that
// name (a link another process planted, say) is never written through: no log.
TEST_F(UnattendedRunTest, DefaultLogName) {
  standin::ScriptProcess(false, 0);
  EXPECT_EQ(Run("/Q /LOG"), 0u);
  std::string log = Log("C:\\TEMP\\Pellmor-20261213-210509.log");
  EXPECT_TRUE(Has(log, "exit code 0: done")) << log;

  TearDown();
  SetUp();
  mkdir(Host("C:\\TEMP").c_str(), 0755);
  testenv::WriteHostFile(Host("C:\\TEMP\\Pellmor-20261213-210509.log"), std::string("planted"));
  standin::ScriptProcess(false, 0);
  EXPECT_EQ(Run("/Q /LOG"), 0u) << "a log that cannot be written does not stop the run";
  EXPECT_EQ(Log("C:\\TEMP\\Pellmor-20261213-210509.log"), "planted");
}

// A log in UTF-8 whatever the code page: a path of the code page's letters.
TEST_F(UnattendedRunTest, LogIsUtf8) {
  mkdir(Host("C:\\Café").c_str(), 0755);
  standin::SetModuleFileName("C:\\Café\\Setup.exe");
  packer::ArchiveEntry inf;
  inf.name = "setup.inf";
  inf.data = {'[', 'V', ']'};
  packer::PackageFields f;
  f.inf = "><setup.inf";
  testenv::WriteHostFile(Host("C:\\Café\\Setup.exe"), testenv::MakePackage(f, {inf}));
  standin::SetCommandLine("\"C:\\Café\\Setup.exe\" /Q /LOG=C:\\x.log");
  standin::ScriptProcess(false, 0);
  EXPECT_EQ(startup::RunSetup(), 0u);
  EXPECT_TRUE(Has(Log("C:\\x.log"), "package: C:\\Caf\xC3\xA9\\Setup.exe\r\n"));
}

}  // namespace
