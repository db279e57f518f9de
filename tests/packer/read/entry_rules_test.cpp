// The build-time checks that keep out what the installer would refuse: entry
// names, names Windows cannot tell apart, and the INF field.
#include "packer/read/entry_rules.h"

#include <gtest/gtest.h>

#include "packer/text/open_page.h"

namespace packer {
namespace {

struct NameCase {
  std::string utf8;
  bool accepted;
  std::string stored_or_message;
};

TEST(EntryRulesTest, StoredNamesAreWhatTheInstallerAccepts) {
  const NameCase cases[] = {
      {"setup.inf", true, "setup.inf"},
      {"docs/read me.txt", true, "docs/read me.txt"},
      {"empty/", true, "empty/"},
      {"caf\xc3\xa9.txt", true, "caf\xe9.txt"},
      {"CON", false, "\"CON\" is a reserved device name"},
      {"sub/nul.txt", false, "\"nul.txt\" is a reserved device name"},
      {"lpt1.log", false, "reserved device name"},
      {"a:b", false, "holds a ':'"},
      {"x/../y", false, "\"..\" component"},
      {"what?", false, "forbids"},
      {"pipe|name", false, "forbids"},
      {"dot.", false, "ends with a dot or a blank"},
      {"blank /x", false, "ends with a dot or a blank"},
      {"za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", false, "(U+017C) has no place in code page 1252"},
      {"COM\xc2\xb9", false, "reserved device name"},  // COM¹: one byte in 1252, still a device
      {std::string(243, 'n'), true, std::string(243, 'n')},
      {std::string(244, 'n'), false, "244 characters long; with even the shortest working folder"},
      {std::string(258, 'n'), false, "258 bytes long; the installer reads at most 257"},
      {"bad\xff", false, "not valid UTF-8"},
      {"back\\slash.txt", false, "holds a '\\', which Windows takes for a folder separator"},
      {"dir\\/x", false, "holds a '\\'"},
  };
  CodePage page = Page("1252");
  for (const NameCase& c : cases) {
    std::string stored, error;
    bool ok = StoredEntryName(c.utf8, page, &stored, &error);
    EXPECT_EQ(ok, c.accepted) << c.utf8 << ": " << error;
    if (ok) {
      EXPECT_EQ(stored, c.stored_or_message);
    } else {
      EXPECT_NE(error.find(c.stored_or_message), std::string::npos) << c.utf8 << ": " << error;
    }
  }
}

TEST(EntryRulesTest, Utf8NamesHoldEveryScriptAsTheyAre) {
  std::string stored, error;
  // Cyrillic, Greek and CJK in one name, and the katakana whose Shift-JIS form
  // holds a '\' byte: in UTF-8 every byte of a multi-byte character is 80 or above.
  std::string name = "\xd0\x96\xce\xa9\xe6\x96\x87/\xe3\x82\xbd\xe8\xa1\xa8\xe3\x83\x9d.txt";
  EXPECT_TRUE(StoredEntryName(name, Page("utf-8"), &stored, &error)) << error;
  EXPECT_EQ(stored, name);
}

// In UTF-8 the superscript digits take two bytes, and Windows still takes COM¹
// to LPT³ for devices; lengths count characters, not bytes.
TEST(EntryRulesTest, Utf8NamesFollowTheInstallersRulesForUtf8) {
  std::string cjk80;
  for (int i = 0; i < 80; ++i) cjk80 += "\xe6\x96\x87";  // 文: 240 bytes, 80 characters
  const NameCase cases[] = {
      {"COM\xc2\xb9", false, "reserved device name"},
      {"lpt\xc2\xb3.log", false, "reserved device name"},
      {"sub/Com\xc2\xb2 .txt", false, "reserved device name"},
      {"COM\xc2\xb9\xc2\xb9", true, "COM\xc2\xb9\xc2\xb9"},
      {"COM\xc2\xbc", true, "COM\xc2\xbc"},  // COM¼ is no device
      {cjk80, true, cjk80},
      {"bad\xc0\xaf", false, "not valid UTF-8"},  // an overlong '/'
  };
  for (const NameCase& c : cases) {
    std::string stored, error;
    bool ok = StoredEntryName(c.utf8, Page("utf-8"), &stored, &error);
    EXPECT_EQ(ok, c.accepted) << c.utf8 << ": " << error;
    if (ok) {
      EXPECT_EQ(stored, c.stored_or_message);
    } else {
      EXPECT_NE(error.find(c.stored_or_message), std::string::npos) << c.utf8 << ": " << error;
    }
  }
  // What a package may carry under no code page is named as such when it is read.
  EXPECT_EQ(UnsafeNameReason("bad\xc0\xaf", true), "it is not valid UTF-8");
  EXPECT_EQ(UnsafeNameReason("bad\xc0\xaf", false), "");
  EXPECT_EQ(UnsafeNameReason("LPT\xc2\xb3", true), "\"LPT\xc2\xb3\" is a reserved device name");
}

// One rule for the warning and the installer: a name of N characters is written
// where the working folder has at most 258 - N, counted as the installer counts
// (UTF-16 characters in a UTF-8 package, bytes in the code pages).
TEST(EntryRulesTest, LongNamesAreCountedAsTheInstallerCountsThem) {
  const std::string mixed = "a\xe6\x96\x87\xf0\x9f\x98\x80";  // a, 文, and an emoji beyond U+FFFF
  EXPECT_EQ(PathCharacters(mixed, true), 4u) << "one, one, and a pair of surrogates";
  EXPECT_EQ(PathCharacters(mixed, false), 8u) << "bytes in a code page";
  EXPECT_EQ(PathCharacters("bad\xc0\xaf", true), 0u) << "not UTF-8";
  std::string cjk;
  for (int i = 0; i < 191; ++i) cjk += "\xe6\x96\x87";
  EXPECT_EQ(LongNameWarning(std::string(190, 'n'), std::string(190, 'n'), false), "");
  EXPECT_EQ(LongNameWarning(cjk.substr(3), cjk.substr(3), true), "") << "190 characters in 570 bytes: no warning";
  std::string warning = LongNameWarning(cjk, cjk, true);
  EXPECT_NE(warning.find("is 191 characters"), std::string::npos) << warning;
  EXPECT_NE(warning.find("at most 67 characters long"), std::string::npos) << warning;
}

TEST(EntryRulesTest, RefusesDoubleByteCharactersWhoseTrailByteIsASeparator) {
  std::string stored, error;
  // Katakana "so" is 83 5C in Shift-JIS: the installer's byte-wise path routines
  // would see a '\' in it.
  EXPECT_FALSE(StoredEntryName("\xe3\x82\xbd.txt", Page("932"), &stored, &error));
  EXPECT_NE(error.find("'\\' or '|' byte"), std::string::npos) << error;
  EXPECT_NE(error.find("--codepage utf-8"), std::string::npos) << error;
  // Katakana "a" (83 41) is fine.
  EXPECT_TRUE(StoredEntryName("\xe3\x82\xa2.txt", Page("932"), &stored, &error)) << error;
  EXPECT_EQ(stored, "\x83\x41.txt");
}

struct ClashCase {
  std::vector<std::string> names;
  bool clash;
};

TEST(EntryRulesTest, NamesWindowsCannotTellApartClash) {
  const ClashCase cases[] = {
      {{"Read.me", "READ.ME"}, true},
      {{"a.txt", "b.txt"}, false},
      {{"data", "Data/x"}, true},            // a file and a folder of one name
      {{"Data/x", "data"}, true},            // in either order
      {{"Dir/a", "dir/b"}, false},           // two files in what Windows sees as one folder
      {{"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}, true},  // Été and été
      {{"\xc5\xbb", "\xc5\xbc"}, true},      // Ż and ż (Latin Extended-A, odd/even pairs)
      {{"\xc4\x80", "\xc4\x81"}, true},      // Ā and ā (even/odd pairs)
      {{"\xc5\xb8", "\xc3\xbf"}, true},      // Ÿ and ÿ
      {{"empty/", "Empty"}, true},
      {{"\xce\x94\xce\xaf\xce\xba\xce\xb7", "\xce\xb4\xce\xaf\xce\xba\xce\xb7"}, true},  // Δίκη and δίκη
      {{"\xce\x8c\xcf\x81\xce\xbf\xcf\x82", "\xcf\x8c\xcf\x81\xce\xbf\xcf\x83"}, true},  // Όρος and όροσ
      {{"\xd0\x96\xd1\x83\xd0\xba", "\xd0\xb6\xd1\x83\xd0\xba"}, true},  // Жук and жук
      {{"\xd0\x81\xd0\xb6", "\xd1\x91\xd0\xb6"}, true},  // Ёж and ёж
      {{"\xef\xbc\xa1.txt", "\xef\xbd\x81.txt"}, true},  // fullwidth Ａ and ａ
      {{"\xe6\x96\x87", "\xe5\xad\x97"}, false},  // 文 and 字
  };
  for (const ClashCase& c : cases) {
    std::vector<std::string> errors;
    EXPECT_EQ(!CheckNameClashes(c.names, &errors), c.clash) << c.names[0] << " / " << c.names[1];
    EXPECT_EQ(errors.size(), c.clash ? 1u : 0u) << c.names[0] << " / " << c.names[1];
  }
}

TEST(EntryRulesTest, EveryClashIsReportedOnce) {
  std::vector<std::string> names = {"A.txt", "B.txt", "Docs/x", "a.txt", "b.txt", "docs", "docs/y", "e.txt"};
  std::vector<std::string> errors;
  EXPECT_FALSE(CheckNameClashes(names, &errors));
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("\"A.txt\" and \"a.txt\""), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("\"B.txt\" and \"b.txt\""), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("\"Docs/\" and \"docs\""), std::string::npos) << errors[2];
}

struct InfCase {
  std::string field;
  bool accepted;
  std::string message;
};

TEST(EntryRulesTest, TheInfFieldMustNameAPackedFile) {
  const std::vector<std::string> files = {"setup.inf", "drivers/net.inf", "readme.txt"};
  const InfCase cases[] = {
      {"><setup.inf", true, ""},
      {"><SETUP.INF", true, ""},                        // Windows ignores case
      {"><drivers\\net.inf", true, ""},                 // and '/' versus '\'
      {"><setup.inf|anything after the bar", true, ""},  // only the text before '|' is a path
      {"><missing.inf", false, "names \"missing.inf\", which is not a file of the package"},
      {"><", false, "which is not a file of the package"},
      {"", false, "does not name a file of the package"},
      {"|><setup.inf", false, "does not name a file of the package"},
      {"C:\\Windows\\inf\\x.inf", false, "does not name a file of the package"},
      {"><drivers><net.inf", false, "more than once"},
      {"><drivers", false, "not a file of the package"},
  };
  for (const InfCase& c : cases) {
    std::string error;
    EXPECT_EQ(CheckInfField(c.field, files, &error), c.accepted) << c.field << ": " << error;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.message), std::string::npos) << c.field << ": " << error;
    }
  }
}

TEST(EntryRulesTest, ABareInfNameMeansThePackedFile) {
  const std::pair<const char*, bool> bare[] = {
      {"setup.inf", true},        {"drivers\\net.inf", true}, {"setup.inf|text", true},
      {"><setup.inf", false},     {"C:\\x.inf", false},        {"\\\\server\\x.inf", false},
      {"/x.inf", false},          {"", false},                 {"|setup.inf", false},
  };
  for (const auto& [field, expected] : bare) EXPECT_EQ(IsBareInfName(field), expected) << field;
  const std::pair<const char*, bool> inf_files[] = {
      {"><setup.inf", true}, {"><SETUP.INF|x", true}, {"><setup.exe", false}, {"><setup.inf.txt", false}};
  for (const auto& [field, expected] : inf_files) EXPECT_EQ(InfFieldNamesInfFile(field), expected) << field;
}

TEST(EntryRulesTest, TheDefaultInfFieldIsTheOneInfFileAtTheTop) {
  std::string field, error;
  EXPECT_TRUE(DefaultInfField({"a.txt", "Setup.INF", "sub/other.inf"}, &field, &error)) << error;
  EXPECT_EQ(field, "><Setup.INF");
  EXPECT_FALSE(DefaultInfField({"a.txt", "sub/other.inf"}, &field, &error));
  EXPECT_NE(error.find("no .inf file at the top"), std::string::npos) << error;
  EXPECT_FALSE(DefaultInfField({"a.inf", "b.inf"}, &field, &error));
  EXPECT_NE(error.find("several .inf files at the top of the source folder (a.inf, b.inf)"), std::string::npos)
      << error;
  EXPECT_FALSE(DefaultInfField({".inf"}, &field, &error)) << "a bare extension is no INF file name";
}

}  // namespace
}  // namespace packer
