// Start-up: the working directory's name, PrepareSetup and the whole run from the
// entry point to clean-up.
#include "startup/prepare_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "core/messages.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

class WorkDirTest : public testenv::Env {};

// The working folder lies below the temp path, whatever the current directory,
// in an ANSI form that names it: the path itself, or its short form.
TEST_F(WorkDirTest, Cases) {
  const std::string fits = "C:\\" + std::string(236, 't') + "\\";  // 240 characters: the longest that fits
  // Cyrillic letters that code page 1252 cannot hold, so the ANSI side cannot name this folder as
  // it stands.
  const std::string cyrillic = "C:\\Темп\\";
  struct Case {
    const char* what;
    std::string temp, start;
    unsigned code_page;
    std::string short_name;  // the temp folder's short name ("" for none)
    std::string expected;    // WorkDir; "" when the run cannot go on
    // The expected message box text, shown under the caption "Error"; "" when no box may appear.
    std::string box;
  } cases[] = {
      {"temp path without its backslash", "C:\\TEMP\\", "C:\\Downloads", 1252, "", "C:\\TEMP\\$Pellmor.Tmp", ""},
      {"started in the temp directory: still below it", "C:\\TEMP\\", "C:\\TEMP", 1252, "", "C:\\TEMP\\$Pellmor.Tmp",
       ""},
      {"temp path C:\\", "C:\\", "C:\\", 1252, "", "C:\\$Pellmor.Tmp", ""},
      {"longest temp path that leaves room for every name", fits, "C:\\", 1252, "", fits + "$Pellmor.Tmp", ""},
      {"one longer, without a short name", "C:\\" + std::string(237, 't') + "\\", "C:\\", 1252, "", "",
       core::kTextTempTooLong},
      {"one longer, with a short name", "C:\\" + std::string(237, 't') + "\\", "C:\\", 1252, "C:\\TTTTTT~1\\",
       "C:\\TTTTTT~1\\$Pellmor.Tmp", ""},
      {"letters the code page lacks: the short name", cyrillic, "C:\\", 1252, "C:\\2D1F~1\\",
       "C:\\2D1F~1\\$Pellmor.Tmp", ""},
      {"letters the code page lacks, no short name", cyrillic, "C:\\", 1252, "", "", core::kTextTempLetters},
      {"a UTF-8 code page holds every letter", cyrillic, "C:\\", CP_UTF8, "", "C:\\Темп\\$Pellmor.Tmp", ""},
      {"no temp path", "", "C:\\", 1252, "", "", core::kTextNoTempPath},
      {"temp path beyond MAX_PATH", "C:\\" + std::string(260, 't') + "\\", "C:\\", 1252, "", "", core::kTextNoTempPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Reset();
    standin::SetDriveRoot('C', root_);
    g_Setup.ExitCode = 0;
    std::memset(g_Setup.WorkDir, 0, sizeof g_Setup.WorkDir);
    standin::SetTempPath(c.temp);
    standin::SetCurrentDirectory(c.start);
    standin::SetAnsiCodePage(c.code_page);
    // Only a given temp path short enough for the host gets a real folder; the 264-character case
    // stays absent.
    if (!c.temp.empty() && c.temp.size() < 250) mkdir(Host(c.temp).c_str(), 0755);
    if (!c.short_name.empty()) standin::SetShortName(c.temp, c.short_name);
    // True when WorkDir was set; on false a message box was shown and ExitCode set.
    bool ready = startup::ComputeWorkDir();
    EXPECT_EQ(ready, !c.expected.empty());
    EXPECT_EQ(std::string(g_Setup.WorkDir), ready ? c.expected : "");
    EXPECT_LE(std::strlen(g_Setup.WorkDir) + std::strlen("$Pellmor-99.Tmp") - std::strlen("$Pellmor.Tmp"), 255u);
    std::vector<std::string> boxes;
    for (const auto& b : standin::RecordedMessageBoxes()) boxes.push_back(b.caption + ": " + b.text);
    // At most one box per case: exactly one with the expected text when the temp path cannot
    // serve, none otherwise.
    EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Error: " + c.box});
    EXPECT_EQ(g_Setup.ExitCode, ready ? 0u : core::kExitFailed);
  }
}

// Runs the whole start-up through RunSetup and notes whether it returned or ended the process.
// TearDown and SetUp run on the same object between cases, so members such as ended_early_ are not
// reset by them.
class RunSetupTest : public testenv::Env {
 protected:
  void SetUp() override {
    Env::SetUp();
    platform::Free(g_Setup.CrcTable);  // the run allocates and builds its own
    g_Setup.CrcTable = nullptr;
  }
  void Run() {
    try {
      startup::RunSetup();
    } catch (const standin::ProcessExit& exit) {
      ended_early_ = true;
      EXPECT_EQ(exit.code, core::kExitFailed) << "the integrity check ends the program as a failure";
    }
  }
  // A package with the given header fields and one entry, setup.inf holding "[V]".
  packer::Bytes Package(const packer::PackageFields& fields) {
    packer::ArchiveEntry e;
    e.name = "setup.inf";
    e.data = {'[', 'V', ']'};
    return testenv::MakePackage(fields, {e});
  }
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& b : standin::RecordedMessageBoxes()) out.push_back(b.caption + ": " + b.text);
    return out;
  }
  bool ended_early_ = false;
};

TEST_F(RunSetupTest, OpensTheMainDialogAndCleansUp) {
  packer::PackageFields f;
  f.title = "Hello Setup";
  mkdir(Host("C:\\Downloads").c_str(), 0755);
  testenv::WriteHostFile(Host("C:\\Downloads\\Setup.exe"), Package(f));
  standin::SetModuleFileName("C:\\Downloads\\Setup.exe");
  standin::SetCurrentDirectory("C:\\Downloads");
  mkdir(Host("C:\\TEMP\\$Pellmor.Tmp").c_str(), 0755);  // an empty leftover of another run
  standin::ScriptDialog("DLG_MAIN", {standin::Press(IDCANCEL)});
  long long heap = standin::HeapInUse();
  Run();
  EXPECT_FALSE(ended_early_);
  EXPECT_EQ(standin::DialogResults("DLG_MAIN").size(), 1u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(std::string(g_Setup.StartDir), "C:\\Downloads");
  EXPECT_EQ(std::string(g_Setup.SystemDir), "C:\\WINDOWS\\system32");
  EXPECT_EQ(std::string(g_Setup.WorkDir), "C:\\TEMP\\$Pellmor.Tmp");
  EXPECT_EQ(std::string(g_Setup.BuiltInNotice).size(), 101u);
  EXPECT_EQ(std::string(g_Setup.BuiltInNotice).substr(0, 7), "Pellmor");
  EXPECT_TRUE(testenv::HostExists(Host("C:\\TEMP\\$Pellmor.Tmp"))) << "a folder the run did not make stays";
  EXPECT_EQ(g_Setup.CrcTable, nullptr);
  EXPECT_EQ(g_Setup.InfName, nullptr);
  EXPECT_EQ(g_Setup.Title, nullptr);
  // Only the header texts, which live until the process ends, remain allocated.
  long long texts = static_cast<long long>(std::strlen(g_Setup.InfoText) + 1);
  // Exactly one block may remain, InfoText with its terminating zero; every other allocation of
  // the run has been freed.
  EXPECT_EQ(standin::HeapInUse() - heap, texts);
}

// Failing to open its own file shows a box whose text is the path, then returns instead of ending
// the process.
TEST_F(RunSetupTest, OwnFileCannotBeOpened) {
  standin::SetModuleFileName("C:\\Gone\\Setup.exe");
  Run();
  EXPECT_FALSE(ended_early_);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot open file ..: C:\\Gone\\Setup.exe"});
  EXPECT_TRUE(standin::DialogResults("DLG_MAIN").empty());
}

TEST_F(RunSetupTest, AdministratorMissingShowsNoDialog) {
  packer::PackageFields f;
  f.needs_admin = 1;
  testenv::WriteHostFile(Host("C:\\Setup.exe"), Package(f));
  standin::SetModuleFileName("C:\\Setup.exe");
  // The only group is Users (545), not Administrators (544), so a package needing administrator
  // rights stops with a message before the dialog.
  standin::SetTokenGroups({{{5, 32, 545}, 0}});
  Run();
  EXPECT_FALSE(ended_early_);
  EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Error: ") + core::kTextNeedAdmin});
  EXPECT_TRUE(standin::DialogResults("DLG_MAIN").empty());
}

TEST_F(RunSetupTest, DamagedPackageEndsBeforeTheDialog) {
  packer::Bytes bytes = Package({});
  // Dropping the last byte breaks the size check, which ends the process (ended_early_) with the
  // bad-size message.
  bytes.resize(bytes.size() - 1);
  testenv::WriteHostFile(Host("C:\\Setup.exe"), bytes);
  standin::SetModuleFileName("C:\\Setup.exe");
  Run();
  EXPECT_TRUE(ended_early_);
  EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Error: ") + core::kTextBadSize});
  EXPECT_TRUE(standin::DialogResults("DLG_MAIN").empty());
}

// A file of stub bytes alone carries no package header; the run still shows the dialog, with
// ArchiveBase 0.
TEST_F(RunSetupTest, FileWithoutHeaderStillShowsTheDialog) {
  testenv::WriteHostFile(Host("C:\\Setup.exe"), testenv::FakeStub());
  standin::SetModuleFileName("C:\\Setup.exe");
  standin::ScriptDialog("DLG_MAIN", {standin::Press(IDCANCEL)});
  Run();
  EXPECT_FALSE(ended_early_);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(standin::DialogResults("DLG_MAIN").size(), 1u);
  EXPECT_EQ(g_Setup.ArchiveBase, 0);
}

// The package is opened by its wide path: any letters, any length up to the
// system's limit. A path beyond MAX_PATH opens only in its "\\?\" form (the
// stand-in, like Windows, refuses the plain form).
TEST_F(RunSetupTest, PackagePathWithAnyLettersAndAnyLengthOpens) {
  const std::string deep = "C:\\" + std::string(120, 'd') + "\\" + std::string(120, 'e');
  struct Case {
    const char* what;
    std::string folder, file;
  } cases[] = {
      {"letters the code page lacks", "C:\\Загрузки", "установка.exe"},
      {"a path of 270 characters", deep, std::string(270 - deep.size() - 1 - 4, 's') + ".exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh environment per case, so the previous case's files and dialog results do not count.
    TearDown();
    SetUp();
    std::filesystem::create_directories(Host(c.folder));
    std::string path = c.folder + "\\" + c.file;
    testenv::WriteHostFile(Host(path), Package({}));
    standin::SetModuleFileName(path);
    standin::ScriptDialog("DLG_MAIN", {standin::Press(IDCANCEL)});
    Run();
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(standin::DialogResults("DLG_MAIN").size(), 1u);
  }
  EXPECT_EQ(std::string(cases[1].folder + "\\" + cases[1].file).size(), 270u);
}

TEST_F(RunSetupTest, PackageThatCannotBeOpenedIsNamedAsTheCodePageShowsIt) {
  standin::SetModuleFileName("C:\\Загрузки\\установка.exe");
  // Here RunSetup returns kExitFailed itself rather than ending the process.
  EXPECT_EQ(startup::RunSetup(), core::kExitFailed);
  // Code page 1252 shows each Cyrillic letter as '?': 8 for the folder's letters and 9 for the
  // file name's.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot open file ..: C:\\????????\\?????????.exe"});
}

// The current directory is where the run returns after the setup engine; one the
// ANSI side cannot name is its short form, or else the system directory.
TEST_F(RunSetupTest, StartDirIsTheCurrentDirectoryInAnAnsiForm) {
  struct Case {
    const char* what;
    std::string current, short_name, expected;
  } cases[] = {
      {"plain letters", "C:\\Downloads", "", "C:\\Downloads"},
      {"letters the code page lacks: the short name", "C:\\Загрузки", "C:\\9A0F~1", "C:\\9A0F~1"},
      {"no short name either: the system directory", "C:\\Загрузки", "", "C:\\WINDOWS\\system32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    mkdir(Host(c.current).c_str(), 0755);
    testenv::WriteHostFile(Host("C:\\Setup.exe"), Package({}));
    standin::SetModuleFileName("C:\\Setup.exe");
    standin::SetCurrentDirectory(c.current);
    // Registering a short name gives the ANSI side a name for the folder; without one the run
    // falls back to the system directory.
    if (!c.short_name.empty()) standin::SetShortName(c.current, c.short_name);
    standin::ScriptDialog("DLG_MAIN", {standin::Press(IDCANCEL)});
    Run();
    EXPECT_EQ(std::string(g_Setup.StartDir), c.expected);
  }
}

// The Cyrillic temp path has no short name here, so ComputeWorkDir fails, RunSetup returns
// kExitFailed and no dialog opens.
TEST_F(RunSetupTest, TempPathThatCannotServeEndsTheRunBeforeTheDialog) {
  testenv::WriteHostFile(Host("C:\\Setup.exe"), Package({}));
  standin::SetModuleFileName("C:\\Setup.exe");
  standin::SetTempPath("C:\\Темп\\");
  EXPECT_EQ(startup::RunSetup(), core::kExitFailed);
  EXPECT_EQ(Boxes(), std::vector<std::string>{std::string("Error: ") + core::kTextTempLetters});
  EXPECT_TRUE(standin::DialogResults("DLG_MAIN").empty());
}

// The package's messages come in their order before the temp path's: the
// administrator message, then the integrity check, which ends the program.
TEST_F(RunSetupTest, TempPathMessageComesAfterThePackagesOwnMessages) {
  struct Case {
    const char* what;
    bool needs_admin, damaged;
    std::vector<std::string> boxes;
    bool ends_early;
  } cases[] = {
      {"administrator rights missing", true, false,
       {std::string("Error: ") + core::kTextNeedAdmin, std::string("Error: ") + core::kTextTempLetters}, false},
      {"a damaged package", false, true, {std::string("Error: ") + core::kTextBadSize}, true},
      {"both", true, true, {std::string("Error: ") + core::kTextNeedAdmin, std::string("Error: ") + core::kTextBadSize},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Reset by hand: TearDown and SetUp do not clear this member, and a previous case's early end
    // would otherwise carry over.
    ended_early_ = false;
    packer::PackageFields f;
    f.needs_admin = c.needs_admin;
    packer::Bytes bytes = Package(f);
    if (c.damaged) bytes.pop_back();
    testenv::WriteHostFile(Host("C:\\Setup.exe"), bytes);
    standin::SetModuleFileName("C:\\Setup.exe");
    // Users only, so needs_admin always fails; it matters only in cases that ask for administrator
    // rights.
    standin::SetTokenGroups({{{5, 32, 545}, 0}});
    // A temp path that cannot serve. Its message appears only when the integrity check passes,
    // since a damaged package ends the process first.
    standin::SetTempPath("C:\\Темп\\");
    Run();
    EXPECT_EQ(ended_early_, c.ends_early);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_TRUE(standin::DialogResults("DLG_MAIN").empty());
  }
}

}  // namespace
