#include "packer/build/config_ini.h"

#include <algorithm>
#include <set>

namespace packer {
namespace {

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
    ++line_number;
    auto fail = [&](const std::string& what) {
      *error = file_name + ":" + std::to_string(line_number) + ": " + what;
      return false;
    };
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line != "[package]") return fail("unknown section " + line + " (only [package] is read)");
      continue;
    }
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("expected \"key = value\"");
    std::string key = Trim(line.substr(0, equals));
    std::string raw = Trim(line.substr(equals + 1));
    std::string value = raw;
    if (key.empty()) return fail("a value without a key");
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    bool repeats = std::find(repeatable.begin(), repeatable.end(), key) != repeatable.end();
    if (!seen.insert(key).second && !repeats) return fail("\"" + key + "\" is given twice");
    settings->push_back({key, value, raw, line_number});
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
