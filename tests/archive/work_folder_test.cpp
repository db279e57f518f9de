// The working folder belongs to one run: made by it (never an existing folder,
// file or link of its name), held while the run needs it, protected when the run
// is elevated, and never a reparse point; the folders below it likewise.
#include "archive/work_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/extract_run.h"
#include "core/messages.h"
#include "core/path_utils.h"

namespace {

using core::g_Setup;
using extracttest::File;
using Strings = std::vector<std::string>;

constexpr char kSecond[] = "C:\\TEMP\\$Pellmor-2.Tmp";

class WorkFolderTest : public extracttest::ExtractEnv {
 protected:
  // A folder outside the temp path that holds a file of the person's.
  void MakeVictim() {
    mkdir(Host("C:\\Users").c_str(), 0755);
    mkdir(Host("C:\\Users\\me").c_str(), 0755);
    testenv::WriteHostFile(Host("C:\\Users\\me\\hello.txt"), "the person's own");
  }
  Strings Victim() const { return testenv::ListTree(Host("C:\\Users\\me")); }
};

TEST_F(WorkFolderTest, ANameTakenByAnythingIsNeverUsed) {
  struct Case {
    const char* what;
    std::function<void(WorkFolderTest*)> plant;  // what stands at C:\TEMP\$Pellmor.Tmp
  } cases[] = {
      {"a folder with a stale INF",
       [](WorkFolderTest* t) {
         mkdir(t->Work().c_str(), 0755);
         testenv::WriteHostFile(t->Work("setup.inf"), "[Version]\r\nstale");
       }},
      {"a file", [](WorkFolderTest* t) { testenv::WriteHostFile(t->Work(), "a file"); }},
      {"a link to the person's folder",
       [](WorkFolderTest* t) { ASSERT_EQ(symlink(standin::HostPath("C:\\Users\\me").c_str(), t->Work().c_str()), 0); }},
      {"a link that points nowhere",
       [](WorkFolderTest* t) { ASSERT_EQ(symlink("/nonexistent/x", t->Work().c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MakeVictim();
    c.plant(this);
    Open({File("setup.inf", "[Version]\r\nours"), File("hello.txt", "ours")});
    Extract();
    EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
    EXPECT_STREQ(g_Setup.WorkDir, kSecond);
    EXPECT_EQ(testenv::ReadHostFile(Host(std::string(kSecond) + "\\setup.inf")), "[Version]\r\nours");
    EXPECT_EQ(CreatedDirs(), Strings{kSecond});
    EXPECT_EQ(Victim(), Strings{"hello.txt"});
    EXPECT_EQ(testenv::ReadHostFile(Host("C:\\Users\\me\\hello.txt")), "the person's own");
    core::ReleasePaths(&g_Setup.CreatedDirs);
    core::ReleasePaths(&g_Setup.ExtractedFiles);
    std::filesystem::remove_all(Host(kSecond));
    std::filesystem::remove_all(Work());  // the planted thing, for the fixture's final check
  }
}

TEST_F(WorkFolderTest, EveryNameTakenEndsTheRunWithAMessage) {
  std::vector<std::string> names = {"$Pellmor.Tmp"};
  for (int i = 2; i <= 99; ++i) names.push_back("$Pellmor-" + std::to_string(i) + ".Tmp");
  for (const std::string& name : names) mkdir(Host("C:\\TEMP\\" + name).c_str(), 0755);
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{std::string(core::kTextNoWorkFolder) + "\r\nC:\\TEMP\\ | Error"});
  EXPECT_EQ(CreatedDirs(), Strings{});
  EXPECT_EQ(testenv::ListTree(Host("C:\\TEMP")).size(), names.size()) << "nothing made, nothing removed";
  for (const std::string& name : names) rmdir(Host("C:\\TEMP\\" + name).c_str());
}

TEST_F(WorkFolderTest, AnElevatedRunProtectsItsFolderForSystemAndAdministratorsOnly) {
  for (bool elevated : {true, false}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    TearDown();
    SetUp();
    g_Setup.Elevated = elevated;
    Open({File("docs/readme.txt", "r")});
    Extract();
    EXPECT_TRUE(g_Setup.Succeeded);
    EXPECT_EQ(standin::DirectorySecurity(extracttest::kWorkDir), elevated ? "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" : "");
    EXPECT_EQ(standin::DirectorySecurity(W("docs")), "") << "folders below inherit it";
    EXPECT_EQ(standin::LiveSecurityDescriptors(), 0) << "the descriptor was freed";
  }
}

TEST_F(WorkFolderTest, AnElevatedRunThatCannotMakeItsProtectionMakesNoFolder) {
  g_Setup.Elevated = true;
  standin::FailSecurityCall("descriptor");
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{std::string(core::kTextNoWorkFolder) + "\r\nC:\\TEMP\\ | Error"});
  EXPECT_FALSE(Exists(""));
}

// Another process swaps a folder the run has just made for a link to the
// person's folder, before the run holds it: nothing is written through the link.
TEST_F(WorkFolderTest, AFolderSwappedForALinkBeforeItIsHeldEndsTheRun) {
  struct Case {
    const char* what;
    std::string swapped;  // the folder the other process swaps
    Strings boxes;
  } cases[] = {
      {"the working folder",
       extracttest::kWorkDir,
       {std::string(core::kTextWorkFolderLink) + "\r\n" + extracttest::kWorkDir + " | Error"}},
      {"a folder below it", W("docs"), {W("docs") + " | Error in directory ..", "Error extracting file(s). | Error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    MakeVictim();
    std::string victim = Host("C:\\Users\\me");
    standin::OnDirectoryCreated([&](const std::string& made) {
      if (made != c.swapped) return;
      std::string host = standin::HostPath(made);
      rmdir(host.c_str());
      symlink(victim.c_str(), host.c_str());
    });
    Open({File("first.txt", "1"), File("docs/hello.txt", "overwritten"), File("docs/new.txt", "planted")});
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Victim(), Strings{"hello.txt"});
    EXPECT_EQ(testenv::ReadHostFile(Host("C:\\Users\\me\\hello.txt")), "the person's own");
    for (const std::string& dir : CreatedDirs()) EXPECT_NE(dir, c.swapped) << "a link is never recorded";
    unlink(Host(c.swapped).c_str());
    standin::OnDirectoryCreated(nullptr);
  }
}

// Another process deletes the folder the run has just made, before the run
// holds it: the message says so, and names the folder.
TEST_F(WorkFolderTest, AFolderDeletedBeforeItIsHeldIsNamedAsDeleted) {
  standin::OnDirectoryCreated([&](const std::string& made) {
    if (made == extracttest::kWorkDir) rmdir(standin::HostPath(made).c_str());
  });
  Open({File("first.txt", "1")});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{std::string(core::kTextWorkFolderGone) + "\r\n" + extracttest::kWorkDir + " | Error"});
  EXPECT_FALSE(Exists(""));
  standin::OnDirectoryCreated(nullptr);
}

// Another process wins the race to a sub-folder's name with a link to the person's
// folder, which holds a file of the entry's name: the run refuses the folder it
// did not make before it looks for anything through it.
TEST_F(WorkFolderTest, ALinkPlantedAsASubFolderIsNeverLookedThrough) {
  MakeVictim();
  std::string victim = Host("C:\\Users\\me");
  standin::OnDirectoryCreated([&](const std::string& made) {
    if (made == extracttest::kWorkDir) symlink(victim.c_str(), standin::HostPath(W("docs")).c_str());
  });
  Open({File("first.txt", "1"), File("docs/hello.txt", "overwritten"), File("docs/new.txt", "planted")});
  g_Setup.OverwriteMode = 0;
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), (Strings{W("docs") + " | Error in directory ..", "Error extracting file(s). | Error"}));
  EXPECT_EQ(Victim(), Strings{"hello.txt"});
  EXPECT_EQ(testenv::ReadHostFile(Host("C:\\Users\\me\\hello.txt")), "the person's own");
  unlink(Host(W("docs")).c_str());
}

TEST_F(WorkFolderTest, HeldFoldersAndPinnedFilesCannotBeTakenAway) {
  Open({File("setup.inf", "[Version]"), File("docs/readme.txt", "r")});
  Extract();
  ASSERT_TRUE(g_Setup.Succeeded);
  EXPECT_FALSE(standin::OtherProcessWrite(W("setup.inf"), "planted"));
  EXPECT_FALSE(standin::OtherProcessDelete(W("docs\\readme.txt")));
  EXPECT_FALSE(standin::OtherProcessRename(W("docs"), "C:\\TEMP\\docs"));
  EXPECT_FALSE(standin::OtherProcessRename(extracttest::kWorkDir, "C:\\TEMP\\moved"));
  EXPECT_EQ(Content("setup.inf"), "[Version]");
  // Let go, the same calls succeed: the pins were what refused them.
  core::CloseHeld(&g_Setup.ExtractedFiles);
  core::CloseHeld(&g_Setup.CreatedDirs);
  EXPECT_TRUE(standin::OtherProcessWrite(W("setup.inf"), "planted"));
  EXPECT_TRUE(standin::OtherProcessRename(W("docs"), W("docs2")));
  EXPECT_EQ(standin::OpenFileHandles(), 1) << "only the package itself";
}

TEST_F(WorkFolderTest, AFileChangedInTheMomentBeforeItsPinIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> other;  // another process, right after the writer let go
    bool caught;
  } cases[] = {
      {"replaced by another file",
       [](const std::string& path) {
         standin::OtherProcessDelete(path);
         testenv::WriteHostFile(standin::HostPath(path), "[Version]\r\nplanted");
       },
       true},
      {"rewritten with another length", [](const std::string& path) { standin::OtherProcessWrite(path, "x"); }, true},
      {"rewritten with the same length",
       [](const std::string& path) { standin::OtherProcessWrite(path, "[Version]\r\nevil"); }, true},
      {"left alone", [](const std::string&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    standin::OnWriterClosed([&](const std::string& path) {
      if (path == W("setup.inf")) c.other(path);
    });
    Open({File("setup.inf", "[Version]\r\nours"), File("after.txt", "2")});
    Extract();
    EXPECT_EQ(g_Setup.Succeeded, !c.caught);
    EXPECT_EQ(Boxes(), c.caught ? Strings{std::string(core::kTextFileChanged) + "\r\n" + W("setup.inf") + " | Error"}
                                : Strings{});
    EXPECT_EQ(Exists("after.txt"), !c.caught);
    EXPECT_EQ(Recorded().front(), W("setup.inf")) << "recorded, so the clean-up deletes it";
    standin::OnWriterClosed(nullptr);
  }
}

TEST_F(WorkFolderTest, OwnFoldersAndFilesAreFoundWithoutRegardToCase) {
  core::PathList list{};
  core::AppendPath(&list, "C:\\TEMP\\$Pellmor.Tmp\\Docs");
  core::AppendPath(&list, "C:\\TEMP\\$Pellmor.Tmp\\docs\\a.txt");
  EXPECT_EQ(core::FindPath(&list, "c:\\temp\\$PELLMOR.TMP\\DOCS"), 0);
  EXPECT_EQ(core::FindPath(&list, "C:\\TEMP\\$Pellmor.Tmp\\DOCS\\A.TXT"), 1);
  EXPECT_EQ(core::FindPath(&list, "C:\\TEMP\\$Pellmor.Tmp\\Doc"), -1);
  EXPECT_EQ(core::FindPath(&list, "C:\\TEMP\\$Pellmor.Tmp\\Docs\\"), -1);
  core::ReleasePaths(&list);
}

// The folder found last is compared first; it answers only for its own name and
// only while the run's list still holds it.
TEST_F(WorkFolderTest, TheFolderFoundLastAnswersOnlyForItselfWhileTheListHoldsIt) {
  core::PathList& dirs = g_Setup.CreatedDirs;
  core::ReleasePaths(&dirs);
  for (const char* folder : {"C:\\W", "C:\\W\\a", "C:\\W\\b"}) core::AppendPath(&dirs, folder);
  EXPECT_TRUE(archive::IsOwnFolder("C:\\W\\A"));
  EXPECT_TRUE(archive::IsOwnFolder("c:\\w\\a"));
  EXPECT_FALSE(archive::IsOwnFolder("C:\\W\\c"));
  EXPECT_FALSE(archive::IsOwnFolder("C:\\W\\a\\b"));
  EXPECT_TRUE(archive::IsOwnFolder("C:\\W\\b"));
  EXPECT_TRUE(archive::IsOwnFolder("C:\\W"));
  core::ReleasePaths(&dirs);
  core::AppendPath(&dirs, "C:\\X");
  EXPECT_FALSE(archive::IsOwnFolder("C:\\W")) << "a folder of a list that was let go";
  EXPECT_TRUE(archive::IsOwnFolder("C:\\X"));
}

}  // namespace
