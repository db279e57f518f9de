// package.ini: the build options of a package kept as a file in the author's
// repository. One "key = value" per line, the keys of the build command's long
// options ("title", "keep-open", "password-file", ...); blank lines and lines
// starting with ';' or '#' are ignored; an optional "[package]" section header;
// a value in double quotes keeps its blanks. Keys that take a list ("exclude")
// may repeat, and their values are split into words (SplitWords). The file is
// UTF-8.
#pragma once

#include <string>
#include <vector>

namespace packer {

struct IniSetting {
  std::string key;
  std::string value;  // outer double quotes removed
  std::string raw;    // as written, quotes kept (for lists of quoted words)
  int line = 0;
};

// Parses `text`; false with `error` ("FILE:LINE: ...") on a malformed line, an
// unknown section or a key given twice, unless it is one of `repeatable`. Keys
// are not checked against a list here.
bool ParseIni(const std::string& text, const std::string& file_name, std::vector<IniSetting>* settings,
              std::string* error, const std::vector<std::string>& repeatable = {});

// Splits a list value into words at blanks; a word in double quotes keeps its
// blanks ("My Docs" *.bak -> My Docs, *.bak). False with `error` for a quote
// that is not closed.
bool SplitWords(const std::string& raw, std::vector<std::string>* words, std::string* error);

}  // namespace packer
