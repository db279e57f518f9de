/*
 * Parses package.ini text into settings, expands ${NAME} defines, splits list values into words
 * and checks --define arguments. ParseIni keeps each value twice, unquoted and raw, so that
 * SplitWords can later split a list key with its quotes intact.
 */
#include "packer/build/config_ini.h"

#include <algorithm>
#include <set>

namespace packer {
namespace {

// Strips spaces, tabs and carriage returns at both ends, so CRLF lines read like LF ones; an
// all-blank string gives an empty result.
std::string Trim(const std::string& s) {
  std::size_t begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  std::size_t end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

}  // namespace

bool ParseIni(const std::string& text, const std::string& file_name, std::vector<IniSetting>* settings,
              std::string* error, const std::vector<std::string>& repeatable) {
  std::set<std::string> seen;
  std::size_t pos = 0;
  int line_number = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    // Every line is counted, blank and comment lines included, so error positions match the file.
    ++line_number;
    auto fail = [&](const std::string& what) {
      *error = file_name + ":" + std::to_string(line_number) + ": " + what;
      return false;
    };
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      // Compared after trimming only the outer blanks, so '[ package ]' is refused.
      if (line != "[package]") return fail("unknown section " + line + " (only [package] is read)");
      continue;
    }
    // The first '=' splits the line, so a value may itself hold '=': 'title = "A = B"' gives key
    // title and value A = B.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("expected \"key = value\"");
    std::string key = Trim(line.substr(0, equals));
    std::string raw = Trim(line.substr(equals + 1));
    std::string value = raw;
    if (key.empty()) return fail("a value without a key");
    // Quotes are removed only when the value both starts and ends with one; raw keeps them either
    // way.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    bool repeats = std::find(repeatable.begin(), repeatable.end(), key) != repeatable.end();
    // Every key is recorded, so a repeatable key may appear any number of times, while any other
    // key fails on its second line.
    if (!seen.insert(key).second && !repeats) return fail("\"" + key + "\" is given twice");
    settings->push_back({key, value, raw, line_number});
  }
  return true;
}

namespace {

// Only ASCII letters, digits and '_' pass; any byte above 0x7F fails.
bool ValidDefineName(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

bool ExpandDefines(const std::string& value, const std::map<std::string, std::string>& defines,
                   std::set<std::string>* used, std::string* out, std::string* error) {
  // The result is built here and copied to `out` only once every ${ has expanded, so `out` is
  // untouched on failure.
  std::string result;
  for (std::size_t i = 0; i < value.size();) {
    // Tested before '${', so '$${X}' yields the literal '${X}' instead of expanding X.
    if (value.compare(i, 3, "$${") == 0) {  // "${" itself
      result += "${";
      i += 3;
      continue;
    }
    if (value.compare(i, 2, "${") != 0) {
      result += value[i++];
      continue;
    }
    std::size_t close = value.find('}', i + 2);
    if (close == std::string::npos) {
      *error = "\"" + value.substr(i) + "\": the ${ is not closed (write $${ for ${ itself)";
      return false;
    }
    std::string name = value.substr(i + 2, close - i - 2);
    auto found = defines.find(name);
    if (found == defines.end()) {
      *error = "${" + name + "} is not defined (give --define " + name + "=VALUE)";
      return false;
    }
    if (used) used->insert(name);
    result += found->second;
    i = close + 1;
  }
  *out = result;
  return true;
}

bool ParseDefine(const std::string& text, std::string* name, std::string* value, std::string* error) {
  // Split at the first '=': 'VER=1.2=rc' gives name VER and value 1.2=rc. Both outputs are set
  // even when the name then fails its check.
  std::size_t equals = text.find('=');
  if (equals == std::string::npos) {
    *error = "--define " + text + ": expected NAME=VALUE";
    return false;
  }
  *name = text.substr(0, equals);
  *value = text.substr(equals + 1);
  if (!ValidDefineName(*name)) {
    *error = "--define " + text + ": NAME is letters, digits and _, not beginning with a digit";
    return false;
  }
  return true;
}

bool SplitWords(const std::string& raw, std::vector<std::string>* words, std::string* error) {
  std::size_t i = 0;
  while (i < raw.size()) {
    if (raw[i] == ' ' || raw[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (raw[i] == '"') {
      // A quoted word runs to the next quote wherever that is, so '"x"y' gives x and y. A quote
      // inside an unquoted word stays a plain character.
      std::size_t close = raw.find('"', i + 1);
      if (close == std::string::npos) {
        *error = "the quote before " + raw.substr(i) + " is not closed";
        return false;
      }
      word = raw.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      std::size_t end = raw.find_first_of(" \t", i);
      if (end == std::string::npos) end = raw.size();
      word = raw.substr(i, end - i);
      i = end;
    }
    words->push_back(word);
  }
  return true;
}

}  // namespace packer
