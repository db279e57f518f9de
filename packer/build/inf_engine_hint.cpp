// A small INF reader for the engine hint: sections and their lines, nothing
// more. DestinationDirs lines are "key = dirid[,subdir]"; AddReg lines are
// "root, [subkey], [value], [flags], [data]" with root HKLM or
// HKEY_LOCAL_MACHINE for the machine's keys; an install section names its
// AddReg sections in "AddReg = a, b".
#include "packer/build/inf_engine_hint.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace packer {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// The fields of a line, split at commas outside quotes, each trimmed and
// unquoted.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) fields.emplace_back();
    else fields.back() += c;
  }
  for (std::string& f : fields) f = Trim(f);
  return fields;
}

// UTF-16LE with its byte order mark becomes its low bytes (the INF syntax is
// ASCII); a UTF-8 byte order mark goes.
std::string PlainText(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xff' && bytes[1] == '\xfe') {
    std::string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] == 0 ? bytes[i] : '?';
    return text;
  }
  if (bytes.compare(0, 3, "\xef\xbb\xbf") == 0) return bytes.substr(3);
  return bytes;
}

// Sections by lower-case name, each with its lines (comments, blanks and
// continuations dealt with).
std::map<std::string, std::vector<std::string>> Sections(const std::string& text) {
  std::map<std::string, std::vector<std::string>> sections;
  std::vector<std::string>* current = nullptr;
  std::string pending;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    start = end + 1;
    std::string line;
    bool quoted = false;
    for (char c : raw) {
      if (c == '"') quoted = !quoted;
      if (c == ';' && !quoted) break;
      line += c;
    }
    line = Trim(line);
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1);
      continue;
    }
    line = Trim(pending + line);
    pending.clear();
    if (line.empty()) continue;
    if (line.front() == '[' && line.find(']') != std::string::npos) {
      current = &sections[Lower(Trim(line.substr(1, line.find(']') - 1)))];
      continue;
    }
    if (current) current->push_back(line);
  }
  return sections;
}

}  // namespace

InfNativeNeeds ScanInfNativeNeeds(const std::string& bytes) {
  auto sections = Sections(PlainText(bytes));
  InfNativeNeeds needs;
  needs.has_drivers = sections.count("manufacturer") != 0;

  std::set<int> dirids;
  auto destinations = sections.find("destinationdirs");
  if (destinations != sections.end()) {
    for (const std::string& line : destinations->second) {
      std::size_t equals = line.find('=');
      if (equals == std::string::npos) continue;
      std::string dirid = Fields(line.substr(equals + 1))[0];
      if (dirid == "10" || dirid == "11" || dirid == "12") dirids.insert(std::stoi(dirid));
    }
  }
  needs.system_dirids.assign(dirids.begin(), dirids.end());

  // The AddReg sections some section names, then their roots.
  std::set<std::string> add_reg;
  for (const auto& section : sections)
    for (const std::string& line : section.second) {
      std::size_t equals = line.find('=');
      if (equals == std::string::npos || Lower(Trim(line.substr(0, equals))) != "addreg") continue;
      for (const std::string& name : Fields(line.substr(equals + 1)))
        if (!name.empty()) add_reg.insert(Lower(name));
    }
  for (const std::string& name : add_reg) {
    auto section = sections.find(name);
    if (section == sections.end()) continue;
    for (const std::string& line : section->second) {
      std::string root = Lower(Fields(line)[0]);
      if (root == "hklm" || root == "hkey_local_machine") needs.writes_hklm = true;
    }
  }
  return needs;
}

std::string NativeEngineNote(const std::string& inf_name, const InfNativeNeeds& needs) {
  if (!needs.any()) return "";
  std::vector<std::string> found;
  if (!needs.system_dirids.empty()) {
    std::string list;
    for (int dirid : needs.system_dirids) list += (list.empty() ? "" : "/") + std::to_string(dirid);
    found.push_back("copies into the Windows folders (DIRID " + list + ")");
  }
  if (needs.writes_hklm) found.push_back("writes HKLM");
  if (needs.has_drivers) found.push_back("has driver sections ([Manufacturer])");
  std::string what;
  for (std::size_t i = 0; i < found.size(); ++i)
    what += (i == 0 ? "" : i + 1 == found.size() ? " and " : ", ") + found[i];
  return inf_name + " " + what +
         ": --engine native is probably wanted (the default 32-bit engine installs into SysWOW64 and "
         "Wow6432Node on 64-bit Windows, and no drivers)";
}

}  // namespace packer
