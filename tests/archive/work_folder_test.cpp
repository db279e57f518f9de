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
#include "platform/memory.h"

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
  // The header's INF field, as start-up leaves it.
  static void SetInf(const char* field) {
    g_Setup.InfName = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    std::strcpy(g_Setup.InfName, field);
  }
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
    archive::LetGoOfFolders();
    core::ReleasePaths(&g_Setup.CreatedDirs);
    core::ReleasePaths(&g_Setup.ExtractedFiles);
    core::ForgetOwn();
    std::filesystem::remove_all(Host(kSecond));
    std::filesystem::remove_all(Work());  // the planted thing, for the fixture's final check
  }
}

// Runs killed before they cleaned up, or another process, may have taken every
// fixed name: the run then takes a name with a random part, which no one could
// take in advance. Only when those are taken too (here: the same number again
// and again) does it give up, having made and removed nothing.
TEST_F(WorkFolderTest, WhenEveryFixedNameIsTakenARandomNameIsMade) {
  std::vector<std::string> names = {"$Pellmor.Tmp"};
  for (int i = 2; i <= 99; ++i) names.push_back("$Pellmor-" + std::to_string(i) + ".Tmp");
  for (const std::string& name : names) mkdir(Host("C:\\TEMP\\" + name).c_str(), 0755);
  const std::vector<unsigned char> number = {0x1f, 0x0c, 0x9a, 0x7e};  // 0x7e9a0c1f, little-endian
  const std::string random = "C:\\TEMP\\$Pellmor-7e9a0c1f.Tmp";
  standin::ScriptRandom(number);
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(std::string(g_Setup.WorkDir), random);
  EXPECT_EQ(testenv::ReadHostFile(Host(random + "\\a.txt")), "a");
  EXPECT_EQ(CreatedDirs(), Strings{random});

  // The same number every time, and its name taken: no name is left.
  TearDown();
  SetUp();
  for (const std::string& name : names) mkdir(Host("C:\\TEMP\\" + name).c_str(), 0755);
  std::vector<unsigned char> same;
  for (int i = 0; i < 16; ++i) same.insert(same.end(), number.begin(), number.end());
  standin::ScriptRandom(same);
  std::filesystem::remove_all(Host(random));
  mkdir(Host(random).c_str(), 0755);
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{std::string(core::kTextNoWorkFolder) + "\r\nC:\\TEMP\\ | Error"});
  EXPECT_EQ(CreatedDirs(), Strings{});
  EXPECT_EQ(testenv::ListTree(Host("C:\\TEMP")).size(), names.size() + 1) << "nothing made, nothing removed";
  for (const std::string& name : names) rmdir(Host("C:\\TEMP\\" + name).c_str());
  rmdir(Host(random).c_str());
}

// A temp path that leaves room for the fixed names but not for a random one:
// the fixed names are all there is.
TEST_F(WorkFolderTest, ARandomNameIsTriedOnlyWhereItFits) {
  std::string temp = "C:\\" + std::string(235, 't');  // room for 15 characters after it, not 21
  mkdir(Host(temp).c_str(), 0755);
  std::strcpy(g_Setup.WorkDir, (temp + "\\$Pellmor.Tmp").c_str());
  std::vector<std::string> names = {"$Pellmor.Tmp"};
  for (int i = 2; i <= 99; ++i) names.push_back("$Pellmor-" + std::to_string(i) + ".Tmp");
  for (const std::string& name : names) mkdir(Host(temp + "\\" + name).c_str(), 0755);
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{std::string(core::kTextNoWorkFolder) + "\r\n" + temp + "\\ | Error"});
  EXPECT_EQ(testenv::ListTree(Host(temp)).size(), names.size());
  std::filesystem::remove_all(Host(temp));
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

// Another process races the run for the folders it makes, the working folder
// and one below it: the moment a folder exists it tries to delete it (or move it
// away) and put its own in its place (a folder with its marker, or a link to the
// person's folder). The run's handle comes from the creation itself and shares
// no deleting: the other process never gets the name.
TEST_F(WorkFolderTest, AFolderCannotBeSwappedOnceMade) {
  for (const std::string& target : {std::string(extracttest::kWorkDir), W("docs")}) {
    for (bool link : {false, true}) {
      SCOPED_TRACE(target + (link ? ": a link" : ": a folder of its own"));
      TearDown();
      SetUp();
      MakeVictim();
      std::string victim = Host("C:\\Users\\me");
      int tries = 0, won = 0;
      standin::OnDirectoryCreated([&](const std::string& made) {
        if (made != target) return;
        ++tries;
        if (!standin::OtherProcessDelete(made) && !standin::OtherProcessRename(made, "C:\\TEMP\\moved")) return;
        ++won;
        std::string host = standin::HostPath(made);
        if (link) {
          symlink(victim.c_str(), host.c_str());
        } else {
          mkdir(host.c_str(), 0755);
          testenv::WriteHostFile(host + "/marker.txt", "the other process's");
        }
      });
      Open({File("first.txt", "1"), File("docs/hello.txt", "overwritten")});
      Extract();
      EXPECT_EQ(tries, 1);
      EXPECT_EQ(won, 0) << "the other process could not take the folder away";
      EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
      EXPECT_EQ(std::string(g_Setup.WorkDir), extracttest::kWorkDir);
      EXPECT_EQ(WorkTree(), (Strings{"docs/", "docs/hello.txt", "first.txt"}));
      EXPECT_EQ(Victim(), Strings{"hello.txt"});
      standin::OnDirectoryCreated(nullptr);
    }
  }
}

// The walk leaves a folder (it is let go) and comes back to it later. Meanwhile
// another process has put something else at its name: a link to the person's
// folder, or a folder of its own. Neither is the folder the run made, so the
// run refuses it before it looks for anything through it.
TEST_F(WorkFolderTest, AFolderReplacedWhileTheWalkWasElsewhereIsRefused) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a folder of its own");
    TearDown();
    SetUp();
    MakeVictim();
    std::string victim = Host("C:\\Users\\me");
    standin::OnWriterClosed([&](const std::string& path) {
      if (path != W("b\\1.txt")) return;
      ASSERT_TRUE(standin::OtherProcessRename(W("a"), "C:\\TEMP\\a-moved")) << "a is not held now";
      if (link) {
        symlink(victim.c_str(), standin::HostPath(W("a")).c_str());
      } else {
        mkdir(standin::HostPath(W("a")).c_str(), 0755);
      }
    });
    Open({File("a/1.txt", "1"), File("b/1.txt", "1"), File("a/hello.txt", "overwritten")});
    g_Setup.OverwriteMode = 0;
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded);
    EXPECT_EQ(Boxes(), (Strings{W("a") + " | Error in directory ..", "Error extracting file(s). | Error"}));
    EXPECT_EQ(Victim(), Strings{"hello.txt"});
    EXPECT_EQ(testenv::ReadHostFile(Host("C:\\Users\\me\\hello.txt")), "the person's own");
    std::filesystem::remove(Host(W("a")));
    std::filesystem::remove_all(Host("C:\\TEMP\\a-moved"));
    standin::OnWriterClosed(nullptr);
  }
}

// Coming back to a folder the run made, after the walk was elsewhere, is fine.
TEST_F(WorkFolderTest, TheWalkComesBackToItsOwnFolders) {
  Open({File("a/x/1.txt", "1"), File("b/1.txt", "2"), File("a/x/2.txt", "3"), File("a/3.txt", "4"), File("b/2.txt", "5")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(CreatedDirs(), (Strings{extracttest::kWorkDir, W("a"), W("a\\x"), W("b")})) << "each made once";
  EXPECT_EQ(Content("a/x/2.txt"), "3");
  EXPECT_EQ(Content("b/2.txt"), "5");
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

// The run's handles do not grow with the package: the package itself, the
// working folder, the folders down to the last file's, and the INF's pin, for
// 20 files as for 2,000. What they hold stays out of other processes' reach.
TEST_F(WorkFolderTest, HandlesStayBoundedAndKeepWhatTheyHold) {
  std::vector<int> handles;
  for (int count : {20, 2000}) {
    SCOPED_TRACE(count);
    TearDown();
    SetUp();
    SetInf("><setup.inf");
    std::vector<packer::ArchiveEntry> entries = {File("setup.inf", "[Version]")};
    for (int i = 0; i < count; ++i)
      entries.push_back(File("d" + std::to_string(i % 50) + "/s/f" + std::to_string(i) + ".txt", "x"));
    entries.push_back(File("last/deep/er/file.txt", "z"));
    Open(entries);
    Extract();
    ASSERT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Recorded().size(), static_cast<std::size_t>(count) + 2);
    handles.push_back(standin::OpenFileHandles());
    EXPECT_FALSE(standin::OtherProcessWrite(W("setup.inf"), "planted"));
    EXPECT_FALSE(standin::OtherProcessDelete(W("setup.inf")));
    EXPECT_FALSE(standin::OtherProcessRename(W("last\\deep"), "C:\\TEMP\\moved"));
    EXPECT_FALSE(standin::OtherProcessRename(extracttest::kWorkDir, "C:\\TEMP\\moved"));
    EXPECT_EQ(Content("setup.inf"), "[Version]");
  }
  // The package, the working folder, last, last\deep, last\deep\er, the INF.
  EXPECT_EQ(handles, (std::vector<int>{6, 6}));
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
    SetInf("><setup.inf");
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

// What the run made is found by its identity, among any number of entries, files
// and folders apart; an identity entered again takes the later entry's place.
TEST_F(WorkFolderTest, WhatTheRunMadeIsFoundByItsIdentity) {
  core::PathList& files = g_Setup.ExtractedFiles;
  core::PathList& dirs = g_Setup.CreatedDirs;
  for (u32 i = 0; i < 5000; ++i) {
    core::FileId id{7, i >> 3, i * 2654435761u};
    core::PathList& list = i % 5 == 0 ? dirs : files;
    ASSERT_TRUE(core::AppendPath(&list, ("C:\\W\\" + std::to_string(i)).c_str(), &id));
    ASSERT_TRUE(core::RememberOwn(&list == &dirs, list.Count - 1));
  }
  bool folder = false;
  EXPECT_EQ(core::FindOwn(core::FileId{7, 0, 0}, &folder), 0);
  EXPECT_TRUE(folder);
  EXPECT_EQ(core::FindOwn(core::FileId{7, 4999 >> 3, 4999 * 2654435761u}, &folder), 3999);
  EXPECT_FALSE(folder);
  EXPECT_STREQ(files.Items[3999], "C:\\W\\4999");
  EXPECT_EQ(core::FindOwn(core::FileId{8, 0, 0}, &folder), -1) << "another volume";
  EXPECT_EQ(core::FindOwn(core::FileId{7, 0, 1}, &folder), -1);
  // A file deleted and its successor given the same index (file systems reuse them).
  core::FileId reused{7, 4999 >> 3, 4999 * 2654435761u};
  ASSERT_TRUE(core::AppendPath(&files, "C:\\W\\successor", &reused));
  ASSERT_TRUE(core::RememberOwn(false, files.Count - 1));
  EXPECT_EQ(core::FindOwn(reused, &folder), 4000);
  core::ReleasePaths(&files);
  core::ForgetOwn();
  EXPECT_EQ(core::FindOwn(core::FileId{7, 0, 0}, &folder), -1) << "forgotten with the list";
}

}  // namespace
