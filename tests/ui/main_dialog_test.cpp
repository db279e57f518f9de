// The main setup dialog, driven through the whole program (startup::RunSetup)
// with a package on the stand-in's drive C: and a scripted person: every state
// and transition, the texts shown, the engine's launch, the automatic Close and
// the deletion of everything extraction wrote.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "resource_ids.h"
#include "startup/prepare_setup.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;
using standin::Press;

constexpr char kWork[] = "C:\\TEMP\\$Pellmor.Tmp";
constexpr char kPackage[] = "C:\\Downloads\\Setup.exe";
const std::string kEngine = "RunDll32.exe SetupApi.dll,InstallHinfSection DefaultInstall 132 ";

packer::ArchiveEntry Entry(const std::string& name, const std::string& text, int level = 6) {
  packer::ArchiveEntry e;
  e.name = name;
  e.data.assign(text.begin(), text.end());
  e.level = level;
  return e;
}

std::string Extracting(const std::string& relative) {
  return core::kExtractingPrefix + std::string(kWork) + "\\" + relative;
}
std::string Deleting(const std::string& relative) {
  return core::kDeletingPrefix + std::string(kWork) + "\\" + relative;
}

class MainDialogTest : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    // RunSetup allocates and builds its own table, as the program does.
    platform::Free(g_Setup.CrcTable);
    g_Setup.CrcTable = nullptr;
    mkdir(Host("C:\\Downloads").c_str(), 0755);
    standin::SetModuleFileName(kPackage);
    standin::SetCurrentDirectory("C:\\Downloads");
    fields_ = packer::PackageFields{};
    fields_.inf = "><setup.inf";
  }
  void Package(const std::vector<packer::ArchiveEntry>& entries) {
    testenv::WriteHostFile(Host(kPackage), testenv::MakePackage(fields_, entries));
  }
  // The usual archive: the INF, a stored file in a subfolder, a deflated file.
  void UsualPackage() {
    Package({Entry("setup.inf", "[Version]\r\nSignature=\"$Chicago$\"\r\n"), Entry("docs/readme.txt", "Read me.", 0),
             Entry("hello.txt", std::string(3000, 'h'))});
  }
  // The whole program; returns its exit code.
  unsigned Run() {
    try {
      return startup::RunSetup();
    } catch (const standin::ProcessExit& exit) {
      ADD_FAILURE() << "the program ended before its clean-up";
      return exit.code;
    }
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : standin::RecordedMessageBoxes())
      out.push_back(b.caption + ": " + b.text + (b.type == MB_OK && !b.owned ? "" : " (styled)"));
    return out;
  }
  // Desktop events of the main dialog, in order.
  std::vector<std::string> MainLog() {
    std::vector<std::string> out;
    for (const std::string& line : standin::DesktopLog())
      if (line.find(" DLG_MAIN") != std::string::npos) out.push_back(line);
    return out;
  }
  std::vector<std::string> Texts(int id) { return standin::ControlTexts("DLG_MAIN", id); }
  // Position of the first log line equal to `line` at or after `from`; -1 when absent.
  static long Find(const std::vector<std::string>& log, const std::string& line, long from = 0) {
    auto it = std::find(log.begin() + from, log.end(), line);
    return it == log.end() ? -1 : static_cast<long>(it - log.begin());
  }
  std::string Notice() { return g_Setup.BuiltInNotice; }

  packer::PackageFields fields_;
};

TEST_F(MainDialogTest, WelcomeStateAndCloseBeforeInstall) {
  struct Case {
    const char* what;
    std::string title, welcome;
    std::vector<std::string> captions;
    std::string shown;
  } cases[] = {
      {"no title: the template caption stays", "", "", {}, core::kDefaultWelcomeText},
      {"title and welcome text",
       "Hello Setup",
       "\r\n\r\nWelcome!",
       {"caption DLG_MAIN Hello Setup"},
       "\r\n\r\nWelcome!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fields_.title = c.title;
    fields_.welcome = c.welcome;
    UsualPackage();
    standin::ScriptDialog("DLG_MAIN", {Press(IDCANCEL)});
    Run();
    std::vector<std::string> captions;
    for (const std::string& line : MainLog())
      if (line.rfind("caption ", 0) == 0) captions.push_back(line);
    EXPECT_EQ(captions, c.captions);
    EXPECT_EQ(Texts(1), std::vector<std::string>{"&Install"});
    EXPECT_EQ(Texts(2), std::vector<std::string>{"&Close"});
    EXPECT_EQ(Texts(IDC_MAIN_TEXT), std::vector<std::string>{c.shown});
    EXPECT_NE(Find(MainLog(), "move DLG_MAIN 287 304"), -1);  // centred: (1024 - 450) / 2, (768 - 160) / 2
    EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
    EXPECT_EQ(g_Setup.OverwriteMode, 2);
    EXPECT_FALSE(g_Setup.InstallStarted);
    EXPECT_EQ(g_Setup.ExtractedFiles.Count, 0u);
    EXPECT_TRUE(standin::RecordedProcesses().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  }
}

TEST_F(MainDialogTest, InstallInfoAndFinishWhenKeptOpen) {
  fields_.title = "Hello Setup";
  fields_.info = "Made by the tests.";
  fields_.keep_open = 1;
  UsualPackage();
  std::vector<std::string> during_log;
  std::vector<std::string> files_during;
  standin::ScriptProcess(false, 0, [&] {
    during_log = MainLog();
    files_during = testenv::ListTree(Host(kWork));
  });
  standin::ScriptDialog("DLG_MAIN", {Press(1), Press(1), Press(1), Press(2)});
  Run();

  ASSERT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_EQ(standin::RecordedProcesses()[0].command_line, kEngine + kWork + "\\setup.inf");
  EXPECT_EQ(standin::RecordedProcesses()[0].application, "C:\\WINDOWS\\system32\\RunDll32.exe");
  EXPECT_EQ(files_during, (std::vector<std::string>{"docs/", "docs/readme.txt", "hello.txt", "setup.inf"}));
  // While the engine runs both buttons are disabled, action button first.
  long off1 = Find(during_log, "enable DLG_MAIN 1 0");
  EXPECT_NE(off1, -1);
  EXPECT_EQ(Find(during_log, "enable DLG_MAIN 2 0"), off1 + 1);
  EXPECT_EQ(Find(during_log, "enable DLG_MAIN 1 1"), -1);
  EXPECT_EQ(during_log.back(), std::string("text DLG_MAIN 3002 ") + core::kUpdatingText);

  EXPECT_EQ(
      Texts(IDC_MAIN_TEXT),
      (std::vector<std::string>{core::kDefaultWelcomeText, Extracting("setup.inf"), Extracting("docs\\readme.txt"),
                                Extracting("hello.txt"), core::kUpdatingText, core::kFinishText, Deleting("setup.inf"),
                                Deleting("docs\\readme.txt"), Deleting("hello.txt")}));
  EXPECT_EQ(Texts(1), (std::vector<std::string>{"&Install", "&Info"}));
  EXPECT_EQ(Texts(2), (std::vector<std::string>{"&Close", "&Finish"}));
  // Info twice: the notice directly followed by the information line; nothing else changes.
  const std::string info = "License Information: " + Notice() + "Made by the tests.";
  EXPECT_EQ(Boxes(), (std::vector<std::string>{info, info}));
  EXPECT_EQ(Notice().size(), 101u);
  EXPECT_EQ(Find(MainLog(), "foreground DLG_MAIN"), -1);  // no automatic close
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
  EXPECT_EQ(standin::UnscriptedDialogs(), 0);
  // Close took the files and the folders the run made, the working directory included.
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  EXPECT_EQ(standin::CurrentDirectory(), "C:\\Downloads");
}

TEST_F(MainDialogTest, KeepOpenZeroClosesByItselfThroughTheCloseButton) {
  fields_.keep_open = 0;
  UsualPackage();
  standin::ScriptDialog("DLG_MAIN", {Press(1)});  // only Install: the dialog presses Close itself
  Run();
  std::vector<std::string> log = MainLog();
  long finish = Find(log, std::string("text DLG_MAIN 3002 ") + core::kFinishText);
  ASSERT_NE(finish, -1);
  long info = Find(log, "text DLG_MAIN 1 &Info", finish);
  long foreground = Find(log, "foreground DLG_MAIN", finish);
  long enable_close = Find(log, "enable DLG_MAIN 2 1", finish);
  long first_deletion = Find(log, "text DLG_MAIN 3002 " + Deleting("setup.inf"), finish);
  ASSERT_NE(info, -1);
  ASSERT_NE(foreground, -1);
  EXPECT_LT(info, foreground);
  // Close is enabled before the click (a disabled button ignores BM_CLICK) and
  // the action button only after Close has run, nested in the Install command.
  EXPECT_EQ(enable_close, foreground + 1);
  EXPECT_EQ(first_deletion, enable_close + 1);
  long enable_action = Find(log, "enable DLG_MAIN 1 1", finish);
  EXPECT_GT(enable_action, first_deletion + 2);
  for (const std::string& line : standin::DesktopLog()) EXPECT_EQ(line.rfind("ignored", 0), std::string::npos) << line;
  EXPECT_EQ(Texts(IDC_MAIN_TEXT).back(), Deleting("hello.txt"));
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
  EXPECT_EQ(standin::UnscriptedDialogs(), 0);
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
}

TEST_F(MainDialogTest, LicenceDeclinedKeepsTheWelcomeStateThenAccepted) {
  fields_.licence = "You agree.";
  UsualPackage();
  standin::ScriptDialog("DLG_LIC", {Press(2)});
  standin::ScriptDialog("DLG_LIC", {Press(1)});
  standin::ScriptDialog("DLG_MAIN", {Press(1), Press(1)});
  Run();
  EXPECT_EQ(standin::DialogResults("DLG_LIC"), (std::vector<long>{2, 1}));
  // Between the declined licence and the next one the window did not change.
  const std::vector<std::string>& all = standin::DesktopLog();
  long declined = Find(all, "end DLG_LIC 2");
  long second = Find(all, "open DLG_LIC", declined);
  ASSERT_NE(declined, -1);
  ASSERT_NE(second, -1);
  EXPECT_EQ(second, declined + 1);
  EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
}

TEST_F(MainDialogTest, LicenceDialogRunsOnlyWithALicence) {
  UsualPackage();
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  Run();
  EXPECT_TRUE(standin::DialogResults("DLG_LIC").empty());
  EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
}

// A failed run, and one the person abandons at the password dialog, deletes what
// it wrote as Close does, before the dialog ends; the working folder goes too.
// Nothing is left for a later run to find (and, answering No, to install).
TEST_F(MainDialogTest, FailedOrAbandonedRunDeletesWhatItWroteAndEndsWithResultOne) {
  packer::ArchiveEntry broken = Entry("sub/hello.txt", "damaged");
  broken.crc = 0x12345678;
  packer::ArchiveEntry locked = Entry("sub/locked.txt", "secret");
  locked.password = "pw";
  struct Case {
    const char* what;
    packer::ArchiveEntry entry;  // behind setup.inf
    std::vector<std::string> boxes;
    std::vector<std::string> deleted;
  } cases[] = {
      {"damaged entry", broken, {"Error: Error extracting file(s)."}, {"setup.inf", "sub\\hello.txt"}},
      {"password dialog cancelled: quietly", locked, {}, {"setup.inf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fields_.keep_open = 1;
    Package({Entry("setup.inf", "[Version]"), c.entry});
    standin::ScriptDialog("DLG_PASS", {standin::Type(101, "typed"), Press(IDCANCEL)});
    standin::ScriptDialog("DLG_MAIN", {Press(1)});
    Run();
    EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{1});
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_TRUE(standin::RecordedProcesses().empty());
    EXPECT_EQ(Texts(2), std::vector<std::string>{"&Close"});  // never reached the finished state
    std::vector<std::string> deletions;
    for (const std::string& text : Texts(IDC_MAIN_TEXT))
      if (text.rfind(core::kDeletingPrefix, 0) == 0) deletions.push_back(text);
    std::vector<std::string> expected;
    for (const std::string& name : c.deleted) expected.push_back(Deleting(name));
    EXPECT_EQ(deletions, expected);
    EXPECT_FALSE(testenv::HostExists(Host(kWork))) << "the files, their folder and the working folder are gone";
    std::vector<std::string> log = MainLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "enable DLG_MAIN 2 1");
    EXPECT_EQ(log[log.size() - 2], "enable DLG_MAIN 1 1");
    EXPECT_EQ(log.back(), "end DLG_MAIN 1");
  }
}

// The exit code tells a deployment tool how the run went: 0 setup ran, the
// engine's own code when it returned another, 1602 the person left before setup
// ran, 1603 a failure. The texts shown stay as they were.
TEST_F(MainDialogTest, ExitCodeTellsTheOutcome) {
  using Script = std::function<void()>;
  packer::ArchiveEntry broken = Entry("hello.txt", "damaged");
  broken.crc = 0x12345678;
  packer::ArchiveEntry locked = Entry("hello.txt", "secret");
  locked.password = "pw";
  struct Case {
    const char* what;
    Script arrange;  // package, person and engine
    unsigned code;
  } cases[] = {
      {"Close before Install",
       [&] {
         UsualPackage();
         standin::ScriptDialog("DLG_MAIN", {Press(IDCANCEL)});
       },
       1602},
      {"licence declined, then closed",
       [&] {
         fields_.licence = "You agree.";
         UsualPackage();
         standin::ScriptDialog("DLG_LIC", {Press(IDCANCEL)});
         standin::ScriptDialog("DLG_MAIN", {Press(1), Press(IDCANCEL)});
       },
       1602},
      {"password abandoned",
       [&] {
         Package({Entry("setup.inf", "[Version]"), locked});
         standin::ScriptDialog("DLG_PASS", {Press(IDCANCEL)});
         standin::ScriptDialog("DLG_MAIN", {Press(1)});
       },
       1602},
      {"extraction fails",
       [&] {
         Package({Entry("setup.inf", "[Version]"), broken});
         standin::ScriptDialog("DLG_MAIN", {Press(1)});
       },
       1603},
      {"setup ran, the engine returned 0",
       [&] {
         UsualPackage();
         standin::ScriptDialog("DLG_MAIN", {Press(1)});
       },
       0},
      {"the engine asks for a restart",
       [&] {
         UsualPackage();
         standin::ScriptProcess(false, 3010);
         standin::ScriptDialog("DLG_MAIN", {Press(1)});
       },
       3010},
      {"the engine cannot start",
       [&] {
         UsualPackage();
         standin::ScriptProcess(true, 0);
         standin::ScriptDialog("DLG_MAIN", {Press(1)});
       },
       1603},
      {"the engine returns -1",
       [&] {
         UsualPackage();
         standin::ScriptProcess(false, 0xFFFFFFFFu);
         standin::ScriptDialog("DLG_MAIN", {Press(1)});
       },
       1603},
      {"Finish after setup, kept open",
       [&] {
         fields_.keep_open = 1;
         UsualPackage();
         standin::ScriptProcess(false, 5);
         standin::ScriptDialog("DLG_MAIN", {Press(1), Press(IDCANCEL)});
       },
       5},
      {"administrator rights missing",
       [&] {
         fields_.needs_admin = 1;
         UsualPackage();
         standin::SetTokenGroups({{{5, 32, 545}, 0}});
       },
       1603},
      {"the own file cannot be opened", [&] { standin::SetModuleFileName("C:\\Gone\\Setup.exe"); },
       1603},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.arrange();
    EXPECT_EQ(Run(), c.code);
    EXPECT_EQ(standin::UnscriptedDialogs(), 0);
    EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  }
  // The integrity check ends the program from inside, with the failure code.
  TearDown();
  SetUp();
  packer::Bytes cut = testenv::MakePackage(fields_, {Entry("setup.inf", "[Version]")});
  cut.pop_back();
  testenv::WriteHostFile(Host(kPackage), cut);
  try {
    startup::RunSetup();
    ADD_FAILURE() << "a damaged package must end the program";
  } catch (const standin::ProcessExit& exit) {
    EXPECT_EQ(exit.code, 1603u);
  }
}

TEST_F(MainDialogTest, EngineFailureStillReachesTheFinishedState) {
  struct Case {
    const char* what;
    bool start_fails;
    unsigned exit_code;
    std::vector<std::string> boxes;
  } cases[] = {
      {"engine cannot start", true, 0, {"Error: Couldn't initialize installation."}},
      {"engine returns -1", false, 0xFFFFFFFFu, {"Error: Couldn't initialize installation."}},
      {"engine returns an error code", false, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fields_.keep_open = 1;
    UsualPackage();
    standin::ScriptProcess(c.start_fails, c.exit_code);
    standin::ScriptDialog("DLG_MAIN", {Press(1), Press(2)});
    Run();
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Texts(2), (std::vector<std::string>{"&Close", "&Finish"}));
    EXPECT_EQ(Texts(1), (std::vector<std::string>{"&Install", "&Info"}));
    EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
    EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  }
}

TEST_F(MainDialogTest, InfTheRunDidNotWriteIsNamedAndTheEngineNeverStarts) {
  // The engine given a file that is not there does nothing and ends with 0: the
  // run would report a setup that never happened as done.
  const std::string kMissing = "Error: " + std::string(core::kTextInfMissing) + "\r\n" + kWork + "\\";
  struct Case {
    const char* what;
    std::string field;
    std::vector<packer::ArchiveEntry> entries;
    bool runs;
    std::string named;  // the path the message names
  } cases[] = {
      {"the archive lacks the INF", "><setup.inf", {Entry("other.txt", "x")}, false, "setup.inf"},
      {"the INF is a folder of the package", "><setup.inf", {Entry("setup.inf/", ""), Entry("a.txt", "a")}, false,
       "setup.inf"},
      {"another letter case names the same file", "><SETUP.INF", {Entry("setup.inf", "[Version]")}, true, ""},
      {"'/' in the field names the file in its folder", "><sub/setup.inf", {Entry("sub/setup.inf", "[Version]")},
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fields_.inf = c.field;
    Package(c.entries);
    standin::ScriptDialog("DLG_MAIN", {Press(1)});
    EXPECT_EQ(Run(), c.runs ? 0u : 1603u);
    EXPECT_EQ(standin::RecordedProcesses().size(), c.runs ? 1u : 0u);
    EXPECT_EQ(Boxes(), c.runs ? std::vector<std::string>{} : std::vector<std::string>{kMissing + c.named});
    EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2}) << "the finished state closes as ever";
    EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  }
}

TEST_F(MainDialogTest, InfoWithoutInformationLineShowsTheNoticeAlone) {
  fields_.keep_open = 1;
  UsualPackage();
  standin::ScriptDialog("DLG_MAIN", {Press(1), Press(1), Press(2)});
  Run();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"License Information: " + Notice()});
}

TEST_F(MainDialogTest, CloseDeletesEveryFileNotOnlyTheFirst255) {
  std::vector<packer::ArchiveEntry> entries = {Entry("setup.inf", "[Version]")};
  for (int i = 0; i < 300; ++i)
    entries.push_back(Entry("d" + std::to_string(i % 3) + "/sub/f" + std::to_string(i) + ".txt", "x", 0));
  Package(entries);
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  Run();
  std::vector<std::string> texts = Texts(IDC_MAIN_TEXT);
  long deletions = std::count_if(texts.begin(), texts.end(),
                                 [](const std::string& t) { return t.rfind(core::kDeletingPrefix, 0) == 0; });
  EXPECT_EQ(deletions, 301);
  EXPECT_EQ(texts.back(), Deleting("d2\\sub\\f299.txt"));
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
}

TEST_F(MainDialogTest, CloseLeavesWhatTheRunDidNotMake) {
  // A folder of the working folder's name exists already with a file of its own:
  // the run makes its own beside it and never touches it. During setup a file
  // appears in a folder the run made: it stays, with the folders that hold it.
  const std::string second = "C:\\TEMP\\$Pellmor-2.Tmp";
  mkdir(Host(kWork).c_str(), 0755);
  testenv::WriteHostFile(Host(std::string(kWork) + "\\keep.txt"), "mine");
  Package({Entry("setup.inf", "[Version]"), Entry("a/b/file.txt", "f"), Entry("c/other.txt", "o")});
  standin::ScriptProcess(false, 0, [&] { testenv::WriteHostFile(Host(second + "\\a\\foreign.txt"), "x"); });
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  Run();
  ASSERT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_EQ(standin::RecordedProcesses()[0].command_line, kEngine + second + "\\setup.inf");
  EXPECT_EQ(testenv::ListTree(Host(kWork)), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(testenv::ReadHostFile(Host(std::string(kWork) + "\\keep.txt")), "mine");
  EXPECT_EQ(testenv::ListTree(Host(second)), (std::vector<std::string>{"a/", "a/foreign.txt"}));
}

// Close deletes each file while it holds it: the INF's pin is let go right before
// the INF is deleted, with no message serviced in between, so another process
// that acts whenever the window is serviced (here: tries to move the INF away)
// never finds it free; nothing is left behind, and the folder goes.
TEST_F(MainDialogTest, CloseDeletesEachFileWhileItHoldsIt) {
  Package({Entry("a.txt", "a"), Entry("b.txt", "b"), Entry("setup.inf", "[Version]"), Entry("c.txt", "c")});
  const std::string inf = std::string(kWork) + "\\setup.inf";
  int moved = 0, tries = 0;
  standin::OnPeekMessage([&] {
    std::vector<std::string> texts = Texts(IDC_MAIN_TEXT);
    if (texts.empty() || texts.back().rfind(core::kDeletingPrefix, 0) != 0) return;  // only during Close
    ++tries;
    if (standin::OtherProcessRename(inf, "C:\\TEMP\\$Pellmor.Tmp\\kept.inf")) ++moved;
  });
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  Run();
  standin::OnPeekMessage(nullptr);
  EXPECT_GE(tries, 2) << "the window was serviced between deletions";
  EXPECT_EQ(moved, 0);
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
}

TEST_F(MainDialogTest, UndeletableFileIsPassedOverSilently) {
  fields_.keep_open = 1;
  UsualPackage();
  // The engine takes hello.txt away: its deletion fails, its line is shown all the same.
  standin::ScriptProcess(false, 0, [&] { unlink(Host(std::string(kWork) + "\\hello.txt").c_str()); });
  standin::ScriptDialog("DLG_MAIN", {Press(1), Press(2)});
  Run();
  EXPECT_TRUE(Boxes().empty());
  std::vector<std::string> texts = Texts(IDC_MAIN_TEXT);
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()),
            (std::vector<std::string>{Deleting("setup.inf"), Deleting("docs\\readme.txt"), Deleting("hello.txt")}));
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
}

TEST_F(MainDialogTest, StrayCommandsAndMessagesAreIgnored) {
  UsualPackage();
  standin::ScriptDialog("DLG_MAIN", {Press(IDC_MAIN_TEXT), Press(IDCANCEL)});
  Run();
  EXPECT_EQ(Texts(IDC_MAIN_TEXT), std::vector<std::string>{core::kDefaultWelcomeText});
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
  EXPECT_TRUE(standin::RecordedProcesses().empty());
}

// --- the run owns its window: no command inside another ------------------------

// Queues a press of Close (what the close box and Esc send) for the main window;
// the next pump of the dialog's own thread dispatches it.
void QueueClose() { standin::QueueMessage("DLG_MAIN", WM_COMMAND, IDCANCEL, 0); }

TEST_F(MainDialogTest, ClosePressedDuringExtractionCancelsAfterTheCurrentEntry) {
  fields_.keep_open = 1;
  UsualPackage();
  QueueClose();  // dispatched by the pump of the first entry's progress line
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  u32 code = startup::RunSetup();
  EXPECT_EQ(code, core::kExitUserLeft);
  EXPECT_TRUE(standin::RecordedProcesses().empty()) << "the engine never runs on part of the files";
  EXPECT_EQ(Texts(IDC_MAIN_TEXT),
            (std::vector<std::string>{core::kDefaultWelcomeText, Extracting("setup.inf"), Deleting("setup.inf")}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
  EXPECT_EQ(standin::OpenFileHandles(), 0);
}

TEST_F(MainDialogTest, CloseBeforeTheEngineStartsCancelsIt) {
  fields_.keep_open = 1;
  Package({Entry("folder/", "")});  // no file: the first pump is the one before the engine
  QueueClose();
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  EXPECT_EQ(startup::RunSetup(), core::kExitUserLeft);
  EXPECT_TRUE(standin::RecordedProcesses().empty());
  EXPECT_EQ(Texts(IDC_MAIN_TEXT).back(), core::kUpdatingText);
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
}

TEST_F(MainDialogTest, CloseWhileTheEngineRunsClosesWhenItHasEnded) {
  fields_.keep_open = 1;  // would stay open in the finished state
  UsualPackage();
  // The engine's run: the close box is pressed; the window takes it once the
  // engine has ended (at the finished state's pump).
  standin::ScriptProcess(false, 0, [] { QueueClose(); });
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  EXPECT_EQ(startup::RunSetup(), 0u);
  EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_EQ(Texts(2), (std::vector<std::string>{"&Close", "&Finish"}));
  EXPECT_EQ(Texts(IDC_MAIN_TEXT).back(), Deleting("hello.txt"));
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
  EXPECT_FALSE(testenv::HostExists(Host(kWork)));
}

TEST_F(MainDialogTest, LicenceDialogIsOwnedAndClosingTheWindowMeanwhileCancels) {
  fields_.licence = "You agree.";
  fields_.keep_open = 1;
  struct Case {
    const char* what;
    int licence_button;
  } cases[] = {{"Close, then I agree", IDOK}, {"Close, then Cancel", IDCANCEL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fields_.licence = "You agree.";
    fields_.keep_open = 1;
    UsualPackage();
    // While the licence is open the person presses Install again and closes the
    // setup window: neither command runs now.
    standin::OnDialogOpen([](HWND dialog) {
      HWND main = standin::OpenDialog("DLG_MAIN");
      if (dialog == main) return;
      SendMessageA(main, WM_COMMAND, IDOK, 0);
      SendMessageA(main, WM_COMMAND, IDCANCEL, 0);
    });
    standin::ScriptDialog("DLG_LIC", {Press(c.licence_button)});
    standin::ScriptDialog("DLG_MAIN", {Press(1)});
    EXPECT_EQ(startup::RunSetup(), core::kExitUserLeft);
    EXPECT_EQ(standin::DialogOwners("DLG_LIC"), std::vector<std::string>{"DLG_MAIN"});
    EXPECT_EQ(standin::DialogResults("DLG_LIC").size(), 1u) << "one licence, one consent";
    EXPECT_TRUE(standin::RecordedProcesses().empty());
    EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{2});
    EXPECT_FALSE(testenv::HostExists(Host(kWork)));
    EXPECT_EQ(standin::UnscriptedDialogs(), 0);
  }
}

TEST_F(MainDialogTest, InstallPressedAgainDuringTheLicenceInstallsOnce) {
  fields_.licence = "You agree.";
  UsualPackage();
  standin::OnDialogOpen([](HWND dialog) {
    HWND main = standin::OpenDialog("DLG_MAIN");
    if (dialog != main) SendMessageA(main, WM_COMMAND, IDOK, 0);
  });
  standin::ScriptDialog("DLG_LIC", {Press(IDOK)});
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  EXPECT_EQ(startup::RunSetup(), 0u);
  EXPECT_EQ(standin::DialogResults("DLG_LIC"), std::vector<long>{1});
  EXPECT_EQ(standin::RecordedProcesses().size(), 1u);
  EXPECT_EQ(standin::UnscriptedDialogs(), 0);
}

// --- what the engine reads is what was written --------------------------------

// The INF and the working folder are held; the other files and folders are left
// to the folder's DACL in an elevated run (their handles would grow with the package).
TEST_F(MainDialogTest, WhileTheEngineRunsNoOtherProcessCanChangeTheInfOrTheFolder) {
  UsualPackage();
  const std::string inf = std::string(kWork) + "\\setup.inf";
  std::vector<std::string> refused;
  standin::ScriptProcess(false, 0, [&] {
    if (!standin::OtherProcessWrite(inf, "[Version]\r\nplanted")) refused.push_back("write the INF");
    if (!standin::OtherProcessDelete(inf)) refused.push_back("delete the INF");
    if (!standin::OtherProcessRename(inf, "C:\\TEMP\\moved.inf")) refused.push_back("rename the INF");
    if (!standin::OtherProcessRename(kWork, "C:\\TEMP\\moved")) refused.push_back("rename the working folder");
    // The engine itself opens the INF to read it, sharing only reading.
    HANDLE engine = CreateFileA(inf.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (engine != INVALID_HANDLE_VALUE) {
      refused.push_back("(the engine reads it)");
      CloseHandle(engine);
    }
  });
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  EXPECT_EQ(startup::RunSetup(), 0u);
  EXPECT_EQ(refused, (std::vector<std::string>{"write the INF", "delete the INF", "rename the INF",
                                               "rename the working folder", "(the engine reads it)"}));
  EXPECT_FALSE(testenv::HostExists(Host(kWork))) << "Close lets go first, then deletes everything";
  EXPECT_EQ(standin::OpenFileHandles(), 0);
}

TEST_F(MainDialogTest, AFileReplacedBeforeItIsPinnedFailsTheRun) {
  fields_.keep_open = 1;
  UsualPackage();
  const std::string inf = std::string(kWork) + "\\setup.inf";
  // Another process wins the moment between the writer's close and the pin: it
  // moves the INF away and puts its own in its place.
  standin::OnWriterClosed([&](const std::string& path) {
    if (path != inf) return;
    standin::OtherProcessRename(inf, "C:\\TEMP\\genuine.inf");
    testenv::WriteHostFile(Host(inf), "[Version]\r\nplanted");
  });
  standin::ScriptDialog("DLG_MAIN", {Press(1)});
  Run();
  EXPECT_TRUE(standin::RecordedProcesses().empty()) << "the engine never runs the planted INF";
  EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Error: ") + core::kTextFileChanged + "\r\n" + inf});
  EXPECT_EQ(standin::DialogResults("DLG_MAIN"), std::vector<long>{1});
}

}  // namespace
