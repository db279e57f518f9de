// IsSafeEntryName: which stored names may be joined to the working directory;
// DropDotComponents: the "." components dropped before that check.
#include <gtest/gtest.h>

#include <string>

#include "archive/entry_name.h"

namespace {

// One table row: the label printed when the check fails, and the stored name under test.
struct Case {
  const char* what;
  std::string name;
};

// Accepted: either separator, a trailing separator for a directory entry, leading dots or blanks,
// and bytes from 0x7F up. A device word passes only as part of a longer component, as in
// "CONSOLE.txt", "con1", "COM10" or "xnul.txt".
TEST(IsSafeEntryName, AcceptsPlainRelativeNames) {
  const Case cases[] = {
      {"file", "setup.inf"},
      {"nested with /", "dir/sub/file.txt"},
      {"nested with \\", "dir\\sub\\file.txt"},
      {"mixed separators", "dir/sub\\file"},
      {"directory entry", "dir/"},
      {"nested directory entry with \\", "dir\\sub\\"},
      {"several dots inside", "a.b.c"},
      {"leading dots", "...a"},
      {"dotfile", ".profile"},
      {"leading blank", " lead"},
      {"inner blank", "a b"},
      {"device name as a longer word", "CONSOLE.txt"},
      {"device name with a suffix", "con1"},
      {"COM with two digits", "COM10"},
      {"LPT without digit", "LPT"},
      {"device name inside a longer component", "xnul.txt"},
      {"device name as a directory suffix", "dir/auxiliary"},
      {"high ANSI bytes", "caf\xE9/\xFC"},
      {"DEL character", "a\x7F"},
      {"dollar and other punctuation", "$Pellmor#1 (copy) [x] {y} ~z &'+,;=@^`!%"},
  };
  // EXPECT rather than ASSERT, so every row is checked even after one fails; the message names the
  // row by label and name.
  for (const Case& c : cases) EXPECT_TRUE(archive::IsSafeEntryName(c.name.c_str())) << c.what << ": " << c.name;
}

// Refused: "..", "." or empty components; a leading separator, a drive or a colon anywhere; a
// trailing dot or blank in any component; wildcard and control characters; a device name in any
// component, whole or before an extension, including COM and LPT with superscript digits.
TEST(IsSafeEntryName, RefusesNamesThatLeaveOrAliasTheWorkingDirectory) {
  const Case cases[] = {
      {"empty", ""},
      {"parent", ".."},
      {"parent component", "../evil.exe"},
      {"parent deeper", "a/../../evil.exe"},
      {"parent with \\", "a\\..\\..\\evil.exe"},
      {"parent at the end", "a/.."},
      {"parent directory entry", "../"},
      {"current directory", "."},
      {"current component", "a/./b"},
      {"leading /", "/etc/passwd"},
      {"leading \\", "\\Windows\\evil.exe"},
      {"UNC", "\\\\server\\share\\evil.exe"},
      {"device path", "\\\\?\\C:\\evil.exe"},
      {"drive relative", "C:evil.exe"},
      {"drive absolute", "C:\\evil.exe"},
      {"drive with /", "c:/evil.exe"},
      {"alternate data stream", "file.txt:stream"},
      {"colon inside a directory", "a:b/c"},
      {"empty component", "a//b"},
      {"empty component with \\", "a\\\\b"},
      {"two trailing separators", "a//"},
      {"trailing dot", "file."},
      {"three dots", "..."},
      {"trailing dot of a directory", "dir./file"},
      {"trailing blank", "file "},
      {"trailing blank of a directory", "dir /file"},
      {"less than", "a<b"},
      {"greater than", "a>b"},
      {"double quote", "a\"b"},
      {"pipe", "a|b"},
      {"question mark", "a?b"},
      {"star", "*.*"},
      {"control character", "a\x01" "b"},
      {"tab", "a\tb"},
      {"line feed", "a\nb"},
      {"CON", "CON"},
      {"con lower case", "con"},
      {"PRN with extension", "prn.txt"},
      {"AUX with two extensions", "aux.tar.gz"},
      {"NUL with blanks before the dot", "NUL  .log"},
      {"COM1", "COM1"},
      {"com9 with extension", "com9.dat"},
      {"COM0", "COM0"},
      {"LPT1", "lpt1"},
      {"LPT superscript one", "LPT\xB9"},
      {"COM superscript two", "COM\xB2.txt"},
      {"COM superscript three", "com\xB3"},
      {"CONIN$", "CONIN$"},
      {"conout$ with extension", "conout$.txt"},
      {"device as a directory", "con/file.txt"},
      {"device deeper", "dir/sub/nul"},
      {"device as a directory entry", "aux/"},
  };
  // The same per-row check as for the accepted names, expecting false.
  for (const Case& c : cases) EXPECT_FALSE(archive::IsSafeEntryName(c.name.c_str())) << c.what << ": " << c.name;
}

// DropDotComponents rewrites the name in place. It drops "." and empty components but keeps ".."
// and "..." for IsSafeEntryName to refuse. It keeps one leading and one trailing separator. For
// example, "././a/b" becomes "a/b", and "." alone becomes "", the working directory.
TEST(DropDotComponents, DropsEveryDotComponentAndKeepsTheRest) {
  // Like Case, with the expected result of the rewrite added.
  const struct {
    const char* what;
    std::string name, expected;
  } cases[] = {
      {"plain name", "setup.inf", "setup.inf"},
      {"leading ./", "./setup.inf", "setup.inf"},
      {"several leading", "././a/b", "a/b"},
      {"inside", "a/./b", "a/b"},
      {"with \\", ".\\a\\.\\b", "a\\b"},
      {"directory entry ./dir/", "./dir/", "dir/"},
      {"trailing . names the directory", "a/.", "a/"},
      {"trailing ./", "a/./", "a/"},
      {"./ is the working directory", "./", ""},
      {". is the working directory", ".", ""},
      {"dotfile stays", "./.profile", ".profile"},
      {"two dots stay for the check", "./../evil", "../evil"},
      {"three dots stay", "a/.../b", "a/.../b"},
      {"empty component goes", "a//b.txt", "a/b.txt"},
      {"several empty components go", "a///b\\\\c", "a/b\\c"},
      {"empty component after ./ goes", ".//a", "a"},
      {"directory entry with two separators", "a//", "a/"},
      {"leading separator stays", "/./a", "/a"},
      {"leading separators stay absolute", "//a", "/a"},
      {"empty name", "", ""},
  };
  for (const auto& c : cases) {
    // A copy, so the const table stays untouched and the function gets writable memory.
    std::string buffer = c.name;
    // Each expected result here is no longer than its input, so the string's own buffer holds the
    // rewritten name.
    archive::DropDotComponents(&buffer[0]);
    // The rewrite ends with a NUL but the std::string keeps its old length. Reading through
    // c_str() takes only the part before the first NUL, e.g. "a/b" out of the five-byte buffer
    // "a/./b".
    EXPECT_EQ(std::string(buffer.c_str()), c.expected) << c.what << ": " << c.name;
  }
}

}  // namespace
