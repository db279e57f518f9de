// package.ini, the option values the build takes, MS-DOS times and where the
// default stub is looked for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "packer/build/config_ini.h"
#include "packer/zip/dos_time.h"
#include "packer/build/package_build.h"
#include "packer/build/source_tree.h"
#include "packer/build/stub_locate.h"

namespace packer {
namespace {

TEST(ConfigIniTest, ReadsKeysValuesAndComments) {
  std::vector<IniSetting> settings;
  std::string error;
  ASSERT_TRUE(ParseIni("\xef\xbb\xbf; comment\n# another\n\n[package]\ntitle = Hello World \r\n"
                       "info=\"  kept blanks  \"\nkeep-open = yes\ninf = ><setup.inf|x=y\n",
                       "p.ini", &settings, &error))
      << error;
  // Unquoted values lose surrounding blanks and the "\r" of a CRLF ending, while a quoted value
  // keeps its inner blanks and loses only the quotes.
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings[0].key, "title");
  EXPECT_EQ(settings[0].value, "Hello World");
  EXPECT_EQ(settings[0].line, 5);
  EXPECT_EQ(settings[1].value, "  kept blanks  ");
  EXPECT_EQ(settings[2].value, "yes");
  EXPECT_EQ(settings[3].value, "><setup.inf|x=y") << "only the first '=' separates";
}

TEST(ConfigIniTest, RefusesMalformedLinesNamingThem) {
  // Each message begins with the file name and the 1-based line of the offending text, for example
  // "p.ini:2" for the second title.
  const std::pair<const char*, const char*> cases[] = {
      {"title = a\njust words\n", "p.ini:2: expected \"key = value\""},
      {"[other]\n", "p.ini:1: unknown section [other]"},
      {"title = a\ntitle = b\n", "p.ini:2: \"title\" is given twice"},
      {" = value\n", "p.ini:1: a value without a key"},
  };
  for (const auto& [text, message] : cases) {
    std::vector<IniSetting> settings;
    std::string error;
    EXPECT_FALSE(ParseIni(text, "p.ini", &settings, &error)) << text;
    // rfind at position 0 tests that the error starts with the expected text, so ParseIni may add
    // more words after it.
    EXPECT_EQ(error.rfind(message, 0), 0u) << text << ": " << error;
  }
}

// A relative path is joined onto the folder given as the last path argument, an absolute path is
// kept, and an empty folder leaves the path as written.
TEST(BuildOptionsTest, ValuesAreCheckedAndPathsFollowTheIni) {
  BuildOptions o;
  std::string error;
  EXPECT_TRUE(SetBuildOption(&o, "welcome", "texts/welcome.txt", "/repo/pkg", &error));
  EXPECT_EQ(*o.welcome_file, "/repo/pkg/texts/welcome.txt");
  EXPECT_TRUE(SetBuildOption(&o, "licence", "/abs/licence.txt", "/repo/pkg", &error));
  EXPECT_EQ(*o.licence_file, "/abs/licence.txt");
  EXPECT_TRUE(SetBuildOption(&o, "license", "l.txt", "", &error)) << "the American spelling is understood";
  EXPECT_EQ(*o.licence_file, "l.txt");
  EXPECT_TRUE(SetBuildOption(&o, "title", "a/b", "/repo", &error));
  EXPECT_EQ(*o.title, "a/b") << "texts are not paths";

  // level takes 0 through 12; keep-open takes "Yes" with a capital and also an empty value;
  // stub-arch takes win64.
  const std::pair<const char*, const char*> good[] = {{"level", "0"}, {"level", "12"}, {"keep-open", "Yes"},
                                                      {"keep-open", ""},  {"needs-admin", "off"},
                                                      {"stub-arch", "win64"}};
  for (const auto& [key, value] : good) EXPECT_TRUE(SetBuildOption(&o, key, value, "", &error)) << key << "=" << value;
  const std::pair<const char*, const char*> bad[] = {{"level", "13"},      {"level", "-1"},     {"level", "x"},
                                                     {"level", ""},        {"keep-open", "maybe"},
                                                     {"stub-arch", "arm"}, {"colour", "blue"}};
  // Every refusal must name its key in the error, including an unknown key such as colour.
  for (const auto& [key, value] : bad) {
    EXPECT_FALSE(SetBuildOption(&o, key, value, "", &error)) << key << "=" << value;
    EXPECT_NE(error.find(key), std::string::npos) << error;
  }
}

TEST(BuildOptionsTest, SourceDateEpochIsACountOfSeconds) {
  std::int64_t seconds = 0;
  EXPECT_TRUE(ParseSourceDateEpoch("1700000000", &seconds));
  EXPECT_EQ(seconds, 1700000000);
  // Only a bare run of digits is a count: an empty text, a sign, a fraction, a word or a trailing
  // blank is refused.
  for (const char* bad : {"", "-1", "1.5", "soon", "1700000000 "}) EXPECT_FALSE(ParseSourceDateEpoch(bad, &seconds)) << bad;
}

TEST(BuildOptionsTest, ExcludePatternsMatchNamesAnywhereOrWholePaths) {
  // Every form the manual promises: a name at any depth, a whole path, anchored
  // at the top with "/" or "./", folders only with a trailing "/".
  std::vector<Pattern> patterns;
  for (const char* text : {"*.bak", ".git", "docs/draft-*", "/top.txt", "./include", "build/", "./dist/"}) {
    Pattern p;
    std::string error;
    ASSERT_TRUE(ParsePattern(text, &p, &error)) << text << ": " << error;
    patterns.push_back(p);
  }
  struct Case {
    const char* name;
    bool folder;
    int pattern;  // the index of the pattern that leaves it out, -1 none
  };
  // "docs/draft-*" contains a '/', so it matches only a whole path from the top, and
  // "other/docs/draft-1.txt" escapes it; "build/" matches a folder named build at any depth but
  // never a file.
  const Case cases[] = {
      {"a.bak", false, 0},          {"sub/deep/b.bak", false, 0},     {"a.bak.txt", false, -1},
      {".git", true, 1},            {"sub/.git", true, 1},            {"sub/.github", true, -1},
      {"docs/draft-1.txt", false, 2}, {"other/docs/draft-1.txt", false, -1},
      {"docs/sub/draft-1.txt", false, -1},  // '*' does not cross a '/'
      {"top.txt", false, 3},        {"sub/top.txt", false, -1},       // anchored at the top
      {"include", true, 4},         {"include", false, 4},            {"src/include", true, -1},
      {"build", true, 5},           {"src/build", true, 5},           {"build", false, -1},  // folders only
      {"dist", true, 6},            {"src/dist", true, -1},           {"dist", false, -1},
      {"setup.inf", false, -1},
  };
  // MatchingPattern returns the index of a pattern in the list that leaves the entry out, or -1
  // when it is kept.
  for (const Case& c : cases)
    EXPECT_EQ(MatchingPattern(c.name, c.folder, patterns), c.pattern) << c.name << (c.folder ? "/" : "");

  // Once the anchoring "/" or "./" and any trailing "/" are taken away, nothing of these texts
  // remains to match, so each is refused.
  for (const char* nothing : {"", "/", "./", ".", "//"}) {
    Pattern p;
    std::string error;
    EXPECT_FALSE(ParsePattern(nothing, &p, &error)) << nothing;
    EXPECT_NE(error.find("names no file or folder"), std::string::npos) << error;
  }

  BuildOptions o;
  std::string error;
  // A value given as an option is one pattern: it is neither split at blanks nor joined onto the
  // base folder.
  ASSERT_TRUE(SetBuildOption(&o, "exclude", "My Docs", "/base", &error));
  ASSERT_EQ(o.exclude.size(), 1u);
  EXPECT_EQ(o.exclude[0].text, "My Docs") << "one pattern per --exclude, blanks and all; not a path";
}

TEST(ConfigIniTest, ExcludeRepeatsAndTakesQuotedWords) {
  std::vector<IniSetting> settings;
  std::string error;
  // The trailing list names the keys that may appear more than once; a setting's raw text keeps
  // its quotes so that SplitWords can divide it.
  ASSERT_TRUE(ParseIni("exclude = *.bak \"My Docs\"\nexclude = \"draft notes\"\n", "p.ini", &settings, &error,
                       {"exclude"}))
      << error;
  ASSERT_EQ(settings.size(), 2u);
  std::vector<std::string> words;
  ASSERT_TRUE(SplitWords(settings[0].raw, &words, &error)) << error;
  ASSERT_TRUE(SplitWords(settings[1].raw, &words, &error)) << error;
  // The second SplitWords call appends to words rather than clearing it, so both lines contribute
  // to one list.
  EXPECT_EQ(words, (std::vector<std::string>{"*.bak", "My Docs", "draft notes"}));
  EXPECT_FALSE(SplitWords("a \"b c", &words, &error));
  EXPECT_NE(error.find("not closed"), std::string::npos) << error;
  EXPECT_FALSE(ParseIni("title = a\ntitle = b\n", "p.ini", &settings, &error, {"exclude"})) << "others still may not";
}

// 315532800 seconds is the start of 1980 in UTC; earlier times are raised to it and later times
// lowered to the last even second of 2107.
TEST(DosTimeTest, UtcTimesInTwoSecondUnitsWithinTheDosRange) {
  struct Case {
    std::int64_t seconds;
    const char* shown;
  };
  const Case cases[] = {
      {1700000000, "2023-11-14 22:13:20"},
      {1700000001, "2023-11-14 22:13:20"},  // odd seconds round down
      {315532800, "1980-01-01 00:00:00"},   // the first DOS day
      {0, "1980-01-01 00:00:00"},           // before it: clamped
      {4354819199, "2107-12-31 23:59:58"},  // the last DOS second
      {5000000000, "2107-12-31 23:59:58"},  // after it: clamped
  };
  // 1700000001 shows the same as 1700000000 because DOS stores seconds in units of two.
  for (const Case& c : cases) EXPECT_EQ(FormatDosTime(ToDosTime(c.seconds)), c.shown) << c.seconds;
}

TEST(DosTimeTest, TimesAreUtcWhateverTheZoneAndComeBackAsTheyWent) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // A POSIX rule string fixes a zone one hour east of UTC without the zone database, so a local
  // conversion would show 23:13:20 instead.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // Central Europe, without the zone database
  tzset();
  DosTime dos = ToDosTime(1700000000);
  EXPECT_EQ(FormatDosTime(dos), "2023-11-14 22:13:20") << "UTC, not the local 23:13:20";
  EXPECT_EQ(FromDosTime(dos), 1700000000);
  // A date field of zero has month 0, which is not a valid month, so FromDosTime returns -1.
  EXPECT_EQ(FromDosTime({0, 0}), -1) << "month 0 is no date";
  // TZ is restored, or unset if it was absent, so later tests see the original zone.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(StubLocateTest, TheEnvironmentComesFirstThenThePackerThenTheSourceTree) {
  // For each base folder the architecture's subfolder is tried before the folder itself; the
  // packer's folder also adds ../share/pellmor/stubs/<arch>.
  EXPECT_EQ(StubCandidates("win32", StubFileName(false, false), "/env", "/opt/bin", "/src"),
            (std::vector<std::string>{"/env/win32/pellmor-stub.exe", "/env/pellmor-stub.exe",
                                      "/opt/bin/win32/pellmor-stub.exe", "/opt/bin/pellmor-stub.exe",
                                      "/opt/bin/../share/pellmor/stubs/win32/pellmor-stub.exe",
                                      "/src/build/win32/pellmor-stub.exe"}));
  // An empty environment or source folder adds no candidates; the admin stub is looked for only
  // inside architecture subfolders.
  EXPECT_EQ(StubCandidates("win64", StubFileName(true, false), "", "/opt/bin", ""),
            (std::vector<std::string>{"/opt/bin/win64/pellmor-stub-admin.exe",
                                      "/opt/bin/../share/pellmor/stubs/win64/pellmor-stub-admin.exe"}))
      << "the twin is never taken from a folder's top, where the i686 stub lies";
  // "/" exists but is a folder, so FindStub passes over it and, finding no file, returns an empty
  // path.
  EXPECT_EQ(FindStub({"/nonexistent/pellmor-stub.exe", "/"}), "") << "a folder is no stub";
  EXPECT_EQ(StubFileName(false, true), "pellmor-stub-utf8.exe");
  EXPECT_EQ(StubFileName(true, true), "pellmor-stub-admin-utf8.exe");
}

// The companion stands beside the stub under its base name; a dot in a
// folder's name or at the start of the file's name opens no extension.
TEST(StubLocateTest, TheCompanionTakesTheStubsBaseName) {
  // The last extension of the file name is replaced by .rsrc, or .rsrc is appended when the name
  // has none, so "stub.v2.exe" keeps ".v2".
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/share/pellmor/stubs/win32/pellmor-stub-admin-utf8.exe",
       "/opt/share/pellmor/stubs/win32/pellmor-stub-admin-utf8.rsrc"},
      {"pellmor-stub.exe", "pellmor-stub.rsrc"},
      {"my.stubs/custom", "my.stubs/custom.rsrc"},
      {"dir/.stub", "dir/.stub.rsrc"},
      {"dir/stub.v2.exe", "dir/stub.v2.rsrc"},
  };
  for (const auto& [stub, companion] : cases) EXPECT_EQ(CompanionPath(stub), companion) << stub;
}

}  // namespace
}  // namespace packer
