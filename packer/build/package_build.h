// pellmor-pack build: a source folder, texts and options to one package file.
// Every check runs before anything is written; the package is written under a
// temporary name beside the output, tested with the installer's own reading
// code, and only then renamed, so a failed build never leaves half a package.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packer/build/build_summary.h"
#include "packer/base/exit_codes.h"
#include "packer/pe/signing.h"
#include "packer/build/source_tree.h"
#include "packer/pe/version_info.h"

namespace packer {

// libdeflate's strongest lazy-matching level. Measured on 100 MB from /usr: a
// package 2% smaller than zip -9 in half its processor time; levels 10 to 12
// (cheapest parse) shave another 1.5% for twice the time of zip -9.
constexpr int kDefaultLevel = 9;

struct BuildOptions {
  std::string source;  // the folder whose files are packed
  std::string output;  // the package file
  std::optional<std::string> title;  // UTF-8 texts as given
  std::optional<std::string> inf;
  std::optional<std::string> info;
  std::optional<std::string> welcome_file;  // UTF-8 text files
  std::optional<std::string> licence_file;
  std::optional<std::string> extra_file;  // raw bytes
  std::optional<std::string> password;
  std::optional<std::string> password_file;
  std::optional<std::string> stub;
  std::string stub_arch = "win32";
  std::string codepage = "1252";
  std::optional<std::string> icon;  // an .ico file: the package's own icon
  VersionInfo version_info;         // the package's own version information, when given
  std::vector<ExcludePattern> exclude;  // patterns of names left out, with where they were given (source_tree.h)
  LinkPolicy symlinks = LinkPolicy::Follow;  // what a symbolic link below the source becomes
  bool include_vcs = false;  // pack .git, .svn and .hg folders, left out by default
  bool keep_open = false;
  bool needs_admin = false;
  int level = kDefaultLevel;
  bool verify = true;  // test the written package before it takes the output's name
  bool inf_utf16 = false;  // pack the INF converted from UTF-8 to UTF-16 (inf_encoding.h)
  std::vector<std::string> config_files;  // the package.ini files read, which the output may not be
  SigningOptions signing;  // sign the written package with osslsigncode when requested
};

// The keys of package.ini and of the build command's long options, in the
// order the help text lists them.
const std::vector<std::string>& BuildOptionKeys();

// Whether an option is a flag ("--keep-open"; "--keep-open=no" switches it off).
bool IsFlagOption(const std::string& key);

// Sets one option from its text. Relative paths are taken relative to
// `base_dir` (the folder of package.ini; "" for the command line). False with
// `error` for an unknown key or a malformed value.
bool SetBuildOption(BuildOptions* options, const std::string& key, const std::string& value,
                    const std::string& base_dir, std::string* error);

// Loads package.ini into `options` (its paths relative to its own folder).
// "${NAME}" in its values is replaced by `defines`' NAME (--define NAME=VALUE;
// "$${" writes "${"); an undefined name is a usage error naming the line. The
// names used are added to `used` when given.
Failure LoadBuildConfig(const std::string& ini_path, BuildOptions* options,
                        const std::map<std::string, std::string>& defines = {}, std::set<std::string>* used = nullptr);

struct BuildContext {
  std::string exe_dir;         // folder of the running pellmor-pack, for the default stub
  std::string built_from;      // source tree pellmor-pack was built from, for the default stub
  std::string stub_dir_env;    // $PELLMOR_STUB_DIR
  std::optional<std::int64_t> source_date_epoch;  // every entry's time, when set
  bool show_progress = false;
  unsigned threads = 0;        // compression threads; 0: one per processor, at most kMostThreads
  std::size_t piece_size = 0;  // files longer than this are deflated in pieces of it; 0: kPieceSize
  std::function<void(const std::string&)> warn;  // one warning line
  std::function<void(const std::string&)> note;  // one line of information (what the package needs)
};

// Parses SOURCE_DATE_EPOCH; false for anything but a decimal count of seconds.
bool ParseSourceDateEpoch(const std::string& text, std::int64_t* seconds);

// Builds the package; `report`, when given, says what was packed (for the
// summary line).
Failure Build(const BuildOptions& options, const BuildContext& context, BuildReport* report = nullptr);

}  // namespace packer
