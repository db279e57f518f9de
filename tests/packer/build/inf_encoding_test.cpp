// The INF the setup engine is handed: refused in a UTF-8 package when the
// engine would read it in the ANSI code page, converted to UTF-16 on request,
// and a warning in an ANSI package when it is in another encoding.
#include "packer/build/inf_encoding.h"

#include <gtest/gtest.h>

#include "packer/text/open_page.h"

namespace packer {
namespace {

const std::string kAsciiInf = "[Version]\r\nSignature=\"$Chicago$\"\r\n";
const std::string kUtf8Inf = "[Files]\r\nЖук.txt\r\nx=\"caf\xC3\xA9\"\r\n";      // UTF-8, no BOM
const std::string kCp1252Inf = "[Files]\r\ncaf\xE9.txt\r\n";                      // é in 1252
const std::string kUtf16Inf = std::string("\xFF\xFE[\0V\0", 6);                   // UTF-16 LE with its BOM

TEST(InfEncodingTest, VerdictsWithoutConversion) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* page;
    bool refused;
    const char* warning;  // a part of the warning, "" for none
  } cases[] = {
      {"ASCII in a UTF-8 package", kAsciiInf, "utf-8", false, ""},
      {"UTF-16 in a UTF-8 package", kUtf16Inf + "\xE9\x00", "utf-8", false, ""},
      {"UTF-8 without BOM in a UTF-8 package", kUtf8Inf, "utf-8", true, ""},
      {"UTF-8 with its BOM in a UTF-8 package", "\xEF\xBB\xBF" + kAsciiInf, "utf-8", true, ""},
      {"code page 1252 in a UTF-8 package", kCp1252Inf, "utf-8", true, ""},
      {"ASCII in a 1252 package", kAsciiInf, "1252", false, ""},
      {"1252 in a 1252 package", kCp1252Inf, "1252", false, ""},
      {"UTF-16 in a 1252 package", kUtf16Inf, "1252", false, ""},
      {"UTF-8 in a 1252 package", kUtf8Inf, "1252", false, "looks like UTF-8"},
      {"a UTF-8 BOM in a 1252 package", "\xEF\xBB\xBF" + kAsciiInf, "1252", false, "looks like UTF-8"},
      {"a byte 1252 leaves undefined", "x=\x81\r\n", "1252", false, "no characters of code page 1252"},
      {"1252 text in a 932 package", kCp1252Inf + "\xE9", "932", false, "no characters of code page 932"},
  };
  for (const Case& c : cases) {
    InfEncodingVerdict v = JudgeInfEncoding("setup.inf", c.bytes, Page(c.page), false);
    EXPECT_EQ(v.refusal.code != 0, c.refused) << c.what << ": " << v.refusal.message;
    if (c.refused) {
      EXPECT_EQ(v.refusal.code, kExitRefused) << c.what;
      EXPECT_NE(v.refusal.message.find("the setup engine reads such an INF in the system's ANSI code page"),
                std::string::npos) << c.what << ": " << v.refusal.message;
      EXPECT_NE(v.refusal.message.find("--inf-utf16"), std::string::npos) << c.what;
    }
    if (*c.warning) {
      ASSERT_EQ(v.warnings.size(), 1u) << c.what;
      EXPECT_NE(v.warnings[0].find(c.warning), std::string::npos) << c.what << ": " << v.warnings[0];
    } else {
      EXPECT_TRUE(v.warnings.empty()) << c.what << ": " << (v.warnings.empty() ? "" : v.warnings[0]);
    }
    EXPECT_FALSE(v.converted) << c.what;
  }
}

TEST(InfEncodingTest, ConversionWritesUtf16WithItsByteOrderMark) {
  // "a", "é" (2 bytes), "Ж" (2 bytes), "文" (3 bytes), U+1F600 (4 bytes: a surrogate pair), CR LF.
  const std::string utf8 = "a\xC3\xA9\xD0\x96\xE6\x96\x87\xF0\x9F\x98\x80\r\n";
  const std::string want("\xFF\xFE" "a\0" "\xE9\0" "\x16\x04" "\x87\x65" "\x3D\xD8\x00\xDE" "\r\0\n\0", 18);
  for (const std::string& input : {utf8, "\xEF\xBB\xBF" + utf8}) {  // a UTF-8 BOM is dropped
    for (const char* page : {"utf-8", "1252"}) {
      InfEncodingVerdict v = JudgeInfEncoding("setup.inf", input, Page(page), true);
      EXPECT_EQ(v.refusal.code, 0) << v.refusal.message;
      EXPECT_TRUE(v.converted);
      EXPECT_EQ(v.utf16, want) << page;
      EXPECT_TRUE(v.warnings.empty());
    }
  }
  // Already UTF-16: left as it is.
  InfEncodingVerdict kept = JudgeInfEncoding("setup.inf", kUtf16Inf, Page("utf-8"), true);
  EXPECT_FALSE(kept.converted);
  EXPECT_EQ(kept.refusal.code, 0);
  // Not UTF-8: refused, with the place.
  InfEncodingVerdict bad = JudgeInfEncoding("setup.inf", "[Files]\r\ncaf\xE9.txt\r\n", Page("utf-8"), true);
  EXPECT_EQ(bad.refusal.code, kExitRefused);
  EXPECT_NE(bad.refusal.message.find("is not UTF-8 (line 2, column 4)"), std::string::npos) << bad.refusal.message;
}

}  // namespace
}  // namespace packer
