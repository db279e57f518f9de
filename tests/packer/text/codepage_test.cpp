// UTF-8 texts into the package's code page: line ends, refusals with the place
// and the character, and the way back for list and extract.
#include "packer/text/codepage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "packer/text/open_page.h"

namespace packer {
namespace {

struct Conversion {
  const char* what;
  std::string utf8;
  TextKind kind;
  std::string expected;
};

TEST(CodePageTest, ConvertsTextsIntoWindows1252) {
  const Conversion cases[] = {
      {"plain ASCII", "Hello", TextKind::Line, "Hello"},
      {"Latin-1 letters", "caf\xc3\xa9 \xc3\x9f", TextKind::Line, "caf\xe9 \xdf"},
      {"euro and quotes from 0x80..0x9F", "\xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d", TextKind::Line,
       "\x80 \x93q\x94"},
      {"LF becomes CR LF", "a\nb\n", TextKind::Paragraphs, "a\r\nb\r\n"},
      {"CR LF stays", "a\r\nb", TextKind::Paragraphs, "a\r\nb"},
      {"a lone CR stays", "a\rb", TextKind::Paragraphs, "a\rb"},
      {"tab in paragraphs", "a\tb", TextKind::Paragraphs, "a\tb"},
      {"byte-order mark dropped", "\xef\xbb\xbfHi", TextKind::Line, "Hi"},
      {"empty", "", TextKind::Line, ""},
  };
  CodePage page = Page("1252");
  for (const Conversion& c : cases) {
    std::string out, error;
    EXPECT_TRUE(ToCodePage(c.utf8, page, c.kind, "--x", &out, &error)) << c.what << ": " << error;
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

struct Refusal {
  const char* what;
  std::string utf8;
  TextKind kind;
  std::string message;
};

TEST(CodePageTest, RefusesWithFieldPlaceAndCharacter) {
  const Refusal cases[] = {
      {"character outside the code page", "ab\xc5\xbc", TextKind::Line,
       "--x: line 1, column 3: the character '\xc5\xbc' (U+017C) has no place in code page 1252"},
      {"place counts lines and characters, not bytes", "\xc3\xa9\xc3\xa9\n\xc3\xa9\xe4\xb8\x80", TextKind::Paragraphs,
       "--x: line 2, column 2: the character '\xe4\xb8\x80' (U+4E00)"},
      {"line break in a one-line field", "a\nb", TextKind::Line, "--x: line 1, column 2: the control character U+000A"},
      {"NUL in a text", std::string("a\0b", 3), TextKind::Paragraphs, "the control character U+0000"},
      {"escape in a text", "a\x1b", TextKind::Paragraphs, "the control character U+001B"},
      {"C1 control", "a\xc2\x85", TextKind::Paragraphs, "the control character U+0085"},
      {"stray continuation byte", "a\x80", TextKind::Line, "--x: line 1, column 2: not valid UTF-8"},
      {"overlong NUL", "\xc0\x80", TextKind::Line, "not valid UTF-8"},
      {"overlong slash", "\xe0\x80\xaf", TextKind::Line, "not valid UTF-8"},
      {"surrogate", "\xed\xa0\x80", TextKind::Line, "not valid UTF-8"},
      {"cut short", "\xe2\x82", TextKind::Line, "not valid UTF-8"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", TextKind::Line, "not valid UTF-8"},
      {"undefined in 1252 is still refused as U+0081", "\xc2\x81", TextKind::Line, "U+0081"},
  };
  CodePage page = Page("cp1252");
  for (const Refusal& c : cases) {
    std::string out, error;
    EXPECT_FALSE(ToCodePage(c.utf8, page, c.kind, "--x", &out, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

TEST(CodePageTest, OtherAnsiCodePagesHoldTheirLetters) {
  std::string out, error;
  EXPECT_TRUE(ToCodePage("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", Page("windows-1250"), TextKind::Line, "--x", &out,
                         &error))
      << error;
  EXPECT_EQ(out, "Za\xbf\xf3\xb3\xe6");
  EXPECT_TRUE(ToCodePage("\xd0\x9f\xd1\x80\xd0\xb8", Page("1251"), TextKind::Line, "--x", &out, &error)) << error;
  EXPECT_EQ(out, "\xcf\xf0\xe8");
  // Shift-JIS: katakana "so" is 83 5C, a trail byte equal to '\'.
  EXPECT_TRUE(ToCodePage("\xe3\x82\xbd", Page("932"), TextKind::Line, "--x", &out, &error)) << error;
  EXPECT_EQ(out, "\x83\x5c");
  EXPECT_EQ(Page("932").ToUtf8("\x83\x5c"), "\xe3\x82\xbd");
}

TEST(CodePageTest, RefusesCodePagesWindowsDoesNotUseForAnsi) {
  for (const char* name : {"437", "1259", "", "cp", "12520", "utf-16", "65000"}) {
    CodePage page;
    std::string error;
    EXPECT_FALSE(CodePage::Open(name, &page, &error)) << name;
    EXPECT_NE(error.find("is neither UTF-8 nor a Windows ANSI code page"), std::string::npos) << name;
  }
}

TEST(CodePageTest, Utf8HoldsEveryScript) {
  for (const char* name : {"utf-8", "UTF8", "65001", "cp65001"}) {
    CodePage page = Page(name);
    EXPECT_TRUE(page.utf8()) << name;
    EXPECT_EQ(page.Name(), "UTF-8");
  }
  CodePage page = Page("utf-8");
  // Cyrillic, Greek, CJK, a Latin letter and an emoji beyond the BMP, in one text.
  std::string text = "\xd0\x96\xce\xa9\xe6\x96\x87 \xc5\xbc \xf0\x9f\x93\xa6";
  std::string out, error;
  EXPECT_TRUE(ToCodePage(text, page, TextKind::Line, "--x", &out, &error)) << error;
  EXPECT_EQ(out, text);
  EXPECT_EQ(page.ToUtf8(text), text);
  EXPECT_EQ(page.ToUtf8("a\xff b"), "a\xef\xbf\xbd b") << "invalid UTF-8 shows as U+FFFD";
  EXPECT_FALSE(ToCodePage("a\nb", page, TextKind::Line, "--x", &out, &error)) << "controls stay refused";
}

// Characters the C library writes one way only: in 932 the yen sign would be
// the byte 5C, which Windows reads as a backslash (a folder separator in a
// name), the overline would be '~'. A character is written only in a form that
// reads back as itself.
TEST(CodePageTest, OneWayFormsAreRefused) {
  struct Case {
    const char* page;
    char32_t c;
    bool held;
    std::string bytes;
  };
  const Case cases[] = {
      {"932", 0x00A5, false, ""},         {"932", 0x203E, false, ""},
      {"932", 0xFFE5, true, "\x81\x8f"},  // FULLWIDTH YEN SIGN has its own place
      {"932", 0x30BD, true, "\x83\x5c"},  // katakana so
      {"932", 0x8868, true, "\x95\x5c"},  // hyou, "table"
      {"932", 0x30DD, true, "\x83\x7c"},  // katakana po: a trail byte equal to '|'
      {"932", 0x2252, true, "\x81\xe0"},  // NEC duplicate at 87 90: the JIS form is written
      {"932", 0x2170, true, "\xfa\x40"},  // IBM duplicate at EE EF: the IBM form is written
      {"936", 0x20AC, true, "\x80"},       {"949", 0xD55C, true, "\xc7\xd1"},
      {"950", 0x4E2D, true, "\xa4\xa4"},  {"1252", 0x0081, false, ""},
  };
  for (const Case& c : cases) {
    std::string bytes;
    EXPECT_EQ(Page(c.page).EncodeChar(c.c, &bytes), c.held) << c.page << " " << CodePointName(c.c);
    EXPECT_EQ(bytes, c.bytes) << c.page << " " << CodePointName(c.c);
  }
}

// Every character of every page: the bytes of each one read back as it, and
// writing it gives bytes that read back as it again (the same bytes, but for
// the few characters that two places of the page stand for).
TEST(CodePageTest, EveryCharacterOfEveryPageRoundTrips) {
  struct Count {
    const char* page;
    std::size_t held;        // characters the page holds, controls included
    std::size_t elsewhere;   // of them, written to another of their places
  };
  // 932: 398 NEC and IBM characters stand at two places; 950: 10 box-drawing
  // characters.
  const Count pages[] = {{"874", 225, 0},    {"932", 9795, 398}, {"936", 21920, 0}, {"949", 17176, 0},
                         {"950", 14040, 10}, {"1250", 251, 0},   {"1251", 255, 0},  {"1252", 251, 0},
                         {"1253", 239, 0},   {"1254", 249, 0},   {"1255", 234, 0},  {"1256", 256, 0},
                         {"1257", 244, 0},   {"1258", 247, 0}};
  for (const Count& p : pages) {
    CodePage page = Page(p.page);
    std::size_t held = 0, same = 0;
    std::vector<std::string> sequences;
    for (int b = 0; b < 256; ++b) sequences.push_back(std::string(1, static_cast<char>(b)));
    if (page.multi_byte())
      for (int lead = 0x81; lead < 0x100; ++lead)
        for (int trail = 0x40; trail < 0x100; ++trail)
          sequences.push_back(std::string{static_cast<char>(lead), static_cast<char>(trail)});
    for (const std::string& bytes : sequences) {
      std::string utf8 = page.ToUtf8(bytes);
      std::size_t pos = 0;
      char32_t c;
      if (!DecodeUtf8(utf8, &pos, &c) || pos != utf8.size() || c == 0xFFFD) continue;
      std::string back;
      if (!page.EncodeChar(c, &back)) continue;  // undefined bytes shown as controls, lead bytes alone
      ++held;
      same += back == bytes;
      EXPECT_EQ(page.ToUtf8(back), utf8) << p.page << " " << CodePointName(c);
    }
    EXPECT_EQ(held, p.held) << p.page;
    EXPECT_EQ(held - same, p.elsewhere) << p.page;
  }
}

// Windows' own tables, as Wine ships them (/usr/share/wine/nls/c_NNN.nls, the
// NLS format: a header of 13 words, the one-byte table, an optional glyph
// table, the lead bytes' offsets and rows): every character they give a byte
// or a byte pair, outside the private-use area, is the one our table gives it.
TEST(CodePageTest, AgreesWithWindowsTablesWhereWineHasThem) {
  const char* pages[] = {"874", "932", "936", "949", "950", "1250", "1251", "1252",
                         "1253", "1254", "1255", "1256", "1257", "1258"};
  int compared = 0;
  for (const char* number : pages) {
    std::ifstream in(std::string("/usr/share/wine/nls/c_") + number + ".nls", std::ios::binary);
    if (!in) continue;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::uint16_t> w(raw.size() / 2);
    for (std::size_t i = 0; i < w.size(); ++i)
      w[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                        static_cast<unsigned char>(raw[2 * i + 1]) << 8);
    const std::uint16_t undefined = w[4];  // the character undefined bytes read as
    std::size_t p = w[0] + 1;               // the header, then the word that skips to the way back
    const std::uint16_t* single = &w[p];
    p += 256;
    p += w[p] ? 257 : 1;
    const std::uint16_t* offsets = w[p] ? &w[p + 1] : nullptr;
    CodePage page = Page(number);
    auto compare = [&](const std::string& bytes, std::uint16_t windows) {
      if (windows == undefined || (windows >= 0xE000 && windows <= 0xF8FF)) return;
      if (bytes.size() == 1 && windows >= 0x80 && windows < 0xA0) return;  // an undefined byte as its control
      EXPECT_EQ(page.ToUtf8(bytes), EncodeUtf8(windows))
          << number << " " << std::hex << (static_cast<unsigned char>(bytes[0]) << 8 | static_cast<unsigned char>(bytes.back()));
    };
    for (int b = 0; b < 256; ++b)
      if (!offsets || !offsets[b]) compare(std::string(1, static_cast<char>(b)), single[b]);
    for (int lead = 0; offsets && lead < 256; ++lead)
      for (int trail = 0x40; offsets[lead] && trail < 256; ++trail)
        compare(std::string{static_cast<char>(lead), static_cast<char>(trail)}, offsets[offsets[lead] + trail]);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "Wine's code-page tables are not installed (/usr/share/wine/nls)";
}

TEST(CodePageTest, ReadsCodePageBytesBackAsUtf8) {
  CodePage page = Page("1252");
  EXPECT_EQ(page.ToUtf8("caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
  // The five bytes Windows-1252 leaves undefined come back as the C1 controls.
  EXPECT_EQ(page.ToUtf8("\x81\x8d\x8f\x90\x9d"), "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d");
  // Every byte survives the round trip through UTF-8 and back.
  for (int b = 0x20; b < 0x100; ++b) {
    if (b == 0x7f || b == 0x81 || b == 0x8d || b == 0x8f || b == 0x90 || b == 0x9d) continue;
    std::string byte(1, static_cast<char>(b)), back, error;
    ASSERT_TRUE(ToCodePage(page.ToUtf8(byte), page, TextKind::Line, "--x", &back, &error)) << b << ": " << error;
    EXPECT_EQ(back, byte) << b;
  }
  // A broken double-byte sequence does not stop the rest.
  EXPECT_EQ(Page("932").ToUtf8("a\x83"), "a\xef\xbf\xbd");
}

}  // namespace
}  // namespace packer
