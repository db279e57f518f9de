// Path and file utilities: pure string routines as tables, then the ones that
// touch the file system on the test's drive C:.
#include "core/path_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "core/setup_state.h"
#include "platform/posix/standin.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

// Both helpers give the routine a 260-byte buffer and return whatever it wrote there.
std::string Directory(const std::string& path) {
  char out[260];
  core::PathDirectory(path.c_str(), out, sizeof out);
  return out;
}

std::string FileName(const std::string& path) {
  char out[260];
  core::PathFileName(path.c_str(), out, sizeof out);
  return out;
}

TEST(PathDirectory, Cases) {
  // Per these cases a drive root keeps its backslash ("C:\\abc" gives "C:\\"), a bare drive gives
  // "C:", a name with no separator or a single leading backslash gives "", only one trailing
  // backslash is dropped, and '/' counts as a separator.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\abc", "C:\\"},
      {"C:\\abc\\def", "C:\\abc"},
      {"C:\\abc\\def\\", "C:\\abc\\def"},
      {"C:abc", "C:"},
      {"abc", ""},
      {"", ""},
      {"\\x", ""},
      {"dir/sub/file", "dir/sub"},
      {"C:/abc", "C:/"},
      {"a\\b", "a"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(Directory(path), expected) << path;
}

TEST(PathFileName, Cases) {
  // A 300-character name comes back as its first 255 characters, so an oversized component is cut,
  // not refused.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\dir\\file.txt", "file.txt"},
      {"C:file", "file"},
      {"C:\\dir\\", ""},
      {"plain", "plain"},
      {"a/b/c.txt", "c.txt"},
      {"C:\\" + std::string(300, 'n'), std::string(255, 'n')},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(FileName(path), expected) << path;
}

TEST(Backslashes, StripAppendAndConvert) {
  // The string is C:\x followed by two backslashes; one call removes only the last.
  char a[8] = "C:\\x\\\\";
  EXPECT_STREQ(core::StripBackslash(a), "C:\\x\\");  // at most one removed
  char empty[4] = "";
  EXPECT_STREQ(core::StripBackslash(empty), "");
  char b[8] = "C:\\x";
  EXPECT_TRUE(core::AppendBackslash(b, sizeof b));
  EXPECT_STREQ(b, "C:\\x\\");
  EXPECT_TRUE(core::AppendBackslash(b, sizeof b));  // never doubled
  EXPECT_STREQ(b, "C:\\x\\");
  // Two bytes hold one character plus the terminator, just enough for the backslash.
  char c[2] = "";
  EXPECT_TRUE(core::AppendBackslash(c, sizeof c));
  EXPECT_STREQ(c, "\\");
  // Three characters plus the terminator fill all four bytes, so a fifth byte for the backslash is
  // missing.
  char full[4] = "abc";  // no room for one more character: refused, unchanged
  EXPECT_FALSE(core::AppendBackslash(full, sizeof full));
  EXPECT_STREQ(full, "abc");
  char d[16] = "a/b\\c/d";
  EXPECT_STREQ(core::SlashesToBackslashes(d), "a\\b\\c\\d");
}

TEST(BufferToString, CutsAtTheFirstNulAndRespectsCapacity) {
  const unsigned char bytes[5] = {'a', 'b', 0, 'c', 'd'};
  char out[8];
  // The count stops at the first NUL: 'a', 'b', then 0, so 2, and "cd" is never copied.
  EXPECT_EQ(core::BufferToString(bytes, 5, out, sizeof out), 2);
  EXPECT_STREQ(out, "ab");
  EXPECT_EQ(core::BufferToString(bytes, 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  const unsigned char long_name[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  char small[4];
  // Six bytes with no NUL need 7 with the terminator, more than 4: -1 comes back and the output is
  // left empty.
  EXPECT_EQ(core::BufferToString(long_name, 6, small, sizeof small), -1);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(core::PCharLength("hello"), 5);
}

class PathFilesTest : public testenv::Env {};

TEST_F(PathFilesTest, PathExists) {
  mkdir(Host("C:\\dir").c_str(), 0755);
  mkdir(Host("C:\\empty").c_str(), 0755);
  testenv::WriteHostFile(Host("C:\\dir\\file.txt"), "x");
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {
      {"C:\\dir", true},
      {"C:\\dir\\", true},
      {"C:\\empty\\", true},  // "." is listed
      {"C:/dir/file.txt", true},
      {"C:\\dir\\file.txt", true},
      {"C:\\dir\\nope.txt", false},
      {"C:\\dir/", false},  // the converted path ends in '\' and is searched unchanged
      {"C:\\dir\\*.txt", true},
      {"C:\\dir\\f?le.txt", true},
      {"C:\\nodir\\", false},
      {"", false},
  };
  for (const Case& c : cases) {
    char path[260];
    std::strcpy(path, c.path);
    EXPECT_EQ(core::PathExists(path), c.exists) << c.path;
  }
  // PathExists turns '/' into '\' in the caller's buffer, and the buffer keeps that change.
  char converted[32] = "C:/dir/file.txt";
  core::PathExists(converted);
  EXPECT_STREQ(converted, "C:\\dir\\file.txt");  // the caller sees the converted path
  char kept[32] = "C:/dir/";
  core::PathExists(kept);
  EXPECT_STREQ(kept, "C:\\dir\\");
  char with_slash_end[32] = "C:/dir\\";
  core::PathExists(with_slash_end);
  EXPECT_STREQ(with_slash_end, "C:/dir\\");  // a trailing '\' path is searched from a copy
}

TEST_F(PathFilesTest, MakeDirectoriesCreatesParentsFirstAndRecordsThem) {
  mkdir(Host("C:\\a").c_str(), 0755);
  core::PathList created{};
  // C:\a already exists, so only the two folders made here are recorded, parent before child.
  core::MakeDirectories("C:\\a\\b\\c\\", &created);
  EXPECT_TRUE(testenv::HostExists(Host("C:\\a\\b\\c")));
  ASSERT_EQ(created.Count, 2u);
  EXPECT_STREQ(created.Items[0], "C:\\a\\b");
  EXPECT_STREQ(created.Items[1], "C:\\a\\b\\c");
  core::MakeDirectories("C:\\a\\b\\c", &created);  // exists: nothing more
  EXPECT_EQ(created.Count, 2u);
  core::MakeDirectories("C:", &created);  // a bare drive is never created
  // An empty path creates and records nothing.
  core::MakeDirectories("", &created);
  EXPECT_EQ(created.Count, 2u);
  core::ReleasePaths(&created);
  // ReleasePaths frees the items and sets the pointer to null.
  EXPECT_EQ(created.Items, nullptr);
}

TEST_F(PathFilesTest, MakeDirectoriesStopsQuietlyWhereCreationFails) {
  testenv::WriteHostFile(Host("C:\\file"), "x");  // a file where a directory should be
  core::PathList created{};
  // Creation fails at C:\file\sub because C:\file is a file; nothing is recorded and no error is
  // reported.
  core::MakeDirectories("C:\\file\\sub\\deeper", &created);
  EXPECT_EQ(created.Count, 0u);
  EXPECT_FALSE(testenv::HostExists(Host("C:\\file\\sub")));
  core::ReleasePaths(&created);
}

TEST_F(PathFilesTest, SeekPackageRecordsThePositionOrMinusOne) {
  testenv::OpenPackage("C:\\Setup.exe", packer::Bytes(40000, 7));
  // 0x8600 is 34304, inside the 40000-byte package, so the position is kept as given.
  core::SeekPackage(0x8600, core::kSeekFromStart);
  EXPECT_EQ(g_Setup.FilePos, 0x8600);
  core::SeekPackage(-4, core::kSeekFromEnd);
  EXPECT_EQ(g_Setup.FilePos, 40000 - 4);
  // 50000 back from the end lands before the start, so the seek fails and FilePos is -1.
  core::SeekPackage(-50000, core::kSeekFromEnd);
  EXPECT_EQ(g_Setup.FilePos, -1);
  CloseHandle(g_Setup.PackageFile);
}

TEST_F(PathFilesTest, PathListGrowsPastAnyFixedCount) {
  core::PathList list{};
  // A thousand entries: the list is expected to grow with each append, with no fixed limit
  // reached.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(core::AppendPath(&list, ("C:\\f" + std::to_string(i)).c_str()));
  EXPECT_EQ(list.Count, 1000u);
  EXPECT_STREQ(list.Items[999], "C:\\f999");
  core::ReleasePaths(&list);
}

}  // namespace
