/*
 * Checks archive entry names against what Windows and the installer accept, and checks the INF
 * field against the packed files. StoredEntryName turns a UTF-8 name into a code page's stored
 * bytes, refusing it at the first failing step; UnsafeNameReason puts into words why
 * archive::IsSafeEntryName rejected a stored name. FoldCase and CheckNameClashes find names that
 * differ only in letter case, which would land on one file on Windows. The INF helpers compare
 * names through InfKey, which ignores ASCII case and treats either slash as a separator.
 */
#include "packer/read/entry_rules.h"

#include <map>
#include <set>

#include "archive/entry_name.h"

namespace packer {
namespace {

// Only ASCII letters change; bytes above 0x7F, including parts of multi-byte code-page characters,
// pass unchanged.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Stored name compared as Windows does: case and separators ignored.
std::string InfKey(const std::string& stored) {
  std::string out;
  for (char c : stored) out.push_back(c == '\\' ? '/' : AsciiLower(c));
  return out;
}

bool EndsWithInf(const std::string& name) {
  // ".inf" alone does not count because the name must be longer than the suffix; ".INF" matches
  // through InfKey.
  return name.size() > 4 && InfKey(name.substr(name.size() - 4)) == ".inf";
}

}  // namespace

// Returns "" when IsSafeEntryName accepts the name; otherwise gives the first of the reasons below
// that applies, or a general one when none does.
std::string UnsafeNameReason(const std::string& stored) {
  if (archive::IsSafeEntryName(stored.c_str())) return "";
  if (stored.empty()) return "it is empty";
  if (stored[0] == '/' || stored[0] == '\\') return "it starts with a separator";
  if (stored.find(':') != std::string::npos) return "it holds a ':' (a drive or a stream)";
  // An unsigned char keeps bytes of 0x80 and above from reading as negative and being taken for
  // controls.
  for (unsigned char c : stored)
    if (c < 0x20 || std::string("<>\"|?*").find(static_cast<char>(c)) != std::string::npos)
      return "it holds a character Windows forbids in names";
  std::size_t start = 0;
  // The `<=` lets a trailing separator yield a final empty part; empty parts pass every check
  // below.
  while (start <= stored.size()) {
    std::size_t end = stored.find_first_of("/\\", start);
    if (end == std::string::npos) end = stored.size();
    std::string part = stored.substr(start, end - start);
    if (part == "." || part == "..") return "it has a \"" + part + "\" component";
    if (!part.empty() && (part.back() == '.' || part.back() == ' '))
      return "a component ends with a dot or a blank";
    // The device test uses the part up to its first dot, uppercased, with trailing blanks dropped:
    // "con.txt" and "CON .log" both give CON.
    std::string base = UpperAscii(part.substr(0, part.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const std::set<std::string> kDevices = {"CON", "PRN", "AUX", "NUL"};
    // Matches COM1 to COM9 and LPT1 to LPT9; COM0 and COM10 pass.
    bool numbered = base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
                    base[3] >= '1' && base[3] <= '9';
    if (kDevices.count(base) || numbered) return "\"" + part + "\" is a reserved device name";
    // Once `end` reaches the size, `start` becomes size + 1 and the loop ends.
    start = end + 1;
  }
  return "the installer refuses it";
}

bool StoredEntryName(const std::string& utf8, const CodePage& page, std::string* stored, std::string* error) {
  // A Linux name may hold a backslash; Windows takes it for a separator, so
  // "back\slash.txt" would come out as the file slash.txt in a folder back,
  // and overwrite "back/slash.txt" when the package holds both.
  if (utf8.find('\\') != std::string::npos) {
    *error = "the file name \"" + utf8 +
             "\" holds a '\\', which Windows takes for a folder separator; rename the file";
    return false;
  }
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    if (!DecodeUtf8(utf8, &pos, &c)) {
      *error = "the file name \"" + utf8 + "\" is not valid UTF-8";
      return false;
    }
    std::string bytes;
    if (!page.EncodeChar(c, &bytes)) {
      *error = "the file name \"" + utf8 + "\": the character '" + EncodeUtf8(c) + "' (" + CodePointName(c) +
               ") has no place in code page " + page.Name() +
               " (rename the file, or choose another --codepage; utf-8 holds every script)";
      return false;
    }
    // A lone '\\' was refused above, so this catches multi-byte encodings in which any byte equals
    // '\\' or '|'.
    if (bytes.size() > 1 && bytes.find_first_of("\\|") != std::string::npos) {
      *error = "the file name \"" + utf8 + "\": the character '" + EncodeUtf8(c) + "' is stored in code page " +
               page.Name() +
               " with a '\\' or '|' byte, which the installer's byte-wise path routines would take for a "
               "separator; rename the file, or build with --codepage utf-8, which holds it safely";
      return false;
    }
    out += bytes;
  }
  // Safety is judged on the encoded bytes, since those are what the installer reads.
  std::string reason = UnsafeNameReason(out);
  if (!reason.empty()) {
    *error = "the file name \"" + utf8 + "\" would be refused by the installer (\"Invalid filename.\"): " + reason;
    return false;
  }
  // The limit is in stored bytes: under UTF-8, each non-ASCII character takes 2 to 4 of them.
  if (out.size() > kLongestEntryName) {
    *error = "the file name \"" + utf8 + "\" is " + std::to_string(out.size()) + " bytes long; the installer reads at most " +
             std::to_string(kLongestEntryName);
    return false;
  }
  *stored = std::move(out);
  return true;
}

namespace {

// The small letter of `c` for the scripts whose names Windows compares without
// regard to case: Latin (Basic, Latin-1, Extended-A), Greek, Cyrillic, Armenian
// and the fullwidth Latin letters of East Asian names. Final sigma and sigma
// are one letter to Windows, which compares capitals.
char32_t SmallLetter(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  // Covers À to Þ; 0xD7 is the multiplication sign and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Ÿ maps outside Latin-1, to ÿ at 0xFF.
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs capitals and small letters as even/odd code points,
    // except for the stretch 0x139..0x148 and 0x179..0x17E, which pair odd/even.
    bool odd_pairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // Example: 0x100 (even) gives 0x101; 0x139 (odd, in the odd-paired stretch) gives 0x13A; 0x13A
    // stays as it is.
    return (odd_pairs ? (c % 2 == 1) : (c % 2 == 0)) ? c + 1 : c;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek capitals
  // Final sigma and capital sigma both reach 0x3C3, so they fold alike.
  if (c == 0x3C2) return 0x3C3;                                 // final sigma
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;  // Cyrillic Ѐ..Џ
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;  // Cyrillic А..Я
  // In these Cyrillic ranges an even code point is the capital and the next odd one its small
  // letter.
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
    return c % 2 == 0 ? c + 1 : c;
  if (c >= 0x531 && c <= 0x556) return c + 0x30;    // Armenian
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 0x20;  // fullwidth Latin
  return c;
}

}  // namespace

std::string FoldCase(const std::string& utf8) {
  std::string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c;
    if (!DecodeUtf8(utf8, &pos, &c)) {
      // An undecodable byte is copied as it is, so folding never fails and such names still
      // compare byte for byte.
      out.push_back(utf8[pos++]);
      continue;
    }
    out += EncodeUtf8(SmallLetter(c));
  }
  return out;
}

bool CheckNameClashes(const std::vector<std::string>& utf8_names, std::vector<std::string>* errors) {
  // Folders keep their trailing '/', so a file "a" and a folder "a/" are different keys; the
  // lookups below try both.
  std::map<std::string, std::string> seen;  // folded name -> first name (directories end in '/')
  std::set<std::string> reported;           // folded names of folders already reported
  std::size_t before = errors->size();
  for (const std::string& name : utf8_names) {
    // Every folder on the way is a name too: a folder "a/" and a file "A" clash.
    std::size_t slash = 0;
    // Every prefix ending in '/' is a folder: "A/b/c" yields "A/" and "A/b/".
    while ((slash = name.find('/', slash)) != std::string::npos) {
      ++slash;
      std::string folder = name.substr(0, slash);
      std::string folded = FoldCase(folder);
      // Without its slash, the folder is looked up as a file name seen earlier.
      std::string as_file = folded.substr(0, folded.size() - 1);
      auto file = seen.find(as_file);
      // `reported` keeps this to one error per folded folder, however many files lie under it.
      if (file != seen.end() && reported.insert(folded).second)
        errors->push_back("\"" + file->second + "\" and the folder \"" + folder +
                          "\" would be the same name on Windows, which ignores letter case");
      // emplace keeps the first spelling, which is the one the messages quote.
      seen.emplace(folded, folder);  // "A/x" beside "a/y" shares one folder: nothing is lost
    }
    // Names ending in '/' are folder entries, already registered by the loop above.
    if (name.empty() || name.back() == '/') continue;
    std::string folded = FoldCase(name);
    auto it = seen.find(folded);
    // Catches a file after a folder of the same folded name: "a/x" then "A" finds "a/".
    if (it == seen.end()) it = seen.find(folded + "/");
    if (it != seen.end()) {
      errors->push_back("\"" + it->second + "\" and \"" + name +
                        "\" would be the same name on Windows, which ignores letter case; rename one");
      // The clashing name is not recorded, so later names are compared against the first spelling.
      continue;
    }
    seen.emplace(folded, name);
  }
  // Errors are appended, not cleared; true when this call added none.
  return errors->size() == before;
}

bool CheckInfField(const std::string& field, const std::vector<std::string>& files, std::string* error) {
  // Only the text before the first '|' names the file.
  std::string path = field.substr(0, field.find('|'));
  if (path.compare(0, 2, "><") != 0) {
    *error = "--inf: \"" + field +
             "\" does not name a file of the package; the INF field is \"><\" followed by the name of a packed "
             ".inf file (optionally followed by \"|\" and more text)";
    return false;
  }
  std::string name = path.substr(2);
  if (name.find("><") != std::string::npos) {
    *error = "--inf: \"" + field + "\" holds \"><\" more than once; only the leading one stands for the working "
             "directory";
    return false;
  }
  // "><SETUP.INF" matches a packed "setup.inf", and either slash matches in a path.
  std::string key = InfKey(name);
  for (const std::string& file : files)
    if (InfKey(file) == key) return true;
  *error = "--inf: \"" + field + "\" names \"" + name + "\", which is not a file of the package";
  return false;
}

// Returns the index of the first matching file, or -1 when the field lacks the leading "><" or
// names no packed file. Unlike CheckInfField, it gives no message.
int InfFieldFile(const std::string& field, const std::vector<std::string>& files) {
  std::string path = field.substr(0, field.find('|'));
  if (path.compare(0, 2, "><") != 0) return -1;
  std::string key = InfKey(path.substr(2));
  for (std::size_t i = 0; i < files.size(); ++i)
    if (InfKey(files[i]) == key) return static_cast<int>(i);
  return -1;
}

// True for a relative path with no "><", no colon and no leading separator: "setup.inf|x" is bare.
bool IsBareInfName(const std::string& field) {
  std::string path = field.substr(0, field.find('|'));
  return !path.empty() && path.find("><") == std::string::npos && path.find(':') == std::string::npos &&
         path[0] != '\\' && path[0] != '/';
}

bool InfFieldNamesInfFile(const std::string& field) { return EndsWithInf(field.substr(0, field.find('|'))); }

// Only names without '/' count, so .inf files in subfolders are ignored. Exactly one must be
// found; the field becomes "><" plus its name.
bool DefaultInfField(const std::vector<std::string>& top_level_files, std::string* field, std::string* error) {
  std::vector<std::string> found;
  for (const std::string& name : top_level_files)
    if (name.find('/') == std::string::npos && EndsWithInf(name)) found.push_back(name);
  if (found.empty()) {
    *error = "no .inf file at the top of the source folder; add one or give the INF field with --inf";
    return false;
  }
  if (found.size() > 1) {
    std::string list;
    for (const std::string& name : found) list += (list.empty() ? "" : ", ") + name;
    *error = "several .inf files at the top of the source folder (" + list + "); choose one with --inf \"><NAME\"";
    return false;
  }
  *field = "><" + found[0];
  return true;
}

}  // namespace packer
