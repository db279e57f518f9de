// package.ini: the build options of a package kept as a file in the author's
// repository. One "key = value" per line, the keys of the build command's long
// options ("title", "keep-open", "password-file", ...); blank lines and lines
// starting with ';' or '#' are ignored; an optional "[package]" section header;
// a value in double quotes keeps its blanks. Keys that take a list ("exclude")
// may repeat, and their values are split into words (SplitWords). The file is
// UTF-8.
#pragma once

#include <map>
#include <set>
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

// Replaces each "${NAME}" in `value` by defines[NAME] (the habit of makensis
// and ISCC /D); "$${" stands for "${" itself. NAME is letters, digits and '_',
// not beginning with a digit. The names replaced are added to `used` (when
// given). False with `error` for an undefined name or a "${" not closed.
bool ExpandDefines(const std::string& value, const std::map<std::string, std::string>& defines,
                   std::set<std::string>* used, std::string* out, std::string* error);

// Splits the NAME=VALUE of --define; false with `error` for a malformed one.
bool ParseDefine(const std::string& text, std::string* name, std::string* value, std::string* error);

}  // namespace packer
