// The files of a package's source folder: every regular file below it, and every
// empty directory, in byte order of their relative names, so that the same
// folder always gives the same archive. Symbolic links are followed, left out
// or refused as the author chooses; a folder reached twice (a link to a folder
// of the tree, or two links to one folder) is packed once; version-control
// folders are left out unless asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

struct SourceItem {
  std::string relative;   // UTF-8 as on disk, '/' separated; a directory ends with '/'
  std::string host_path;  // the path to read
  bool directory = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since 1970
};

// An exclude pattern as the author wrote it, and where ("--exclude",
// "package.ini:7"), for messages.
struct ExcludePattern {
  std::string text;
  std::string origin;
};

// A pattern in the form the walk matches it: shell wildcards * ? [...], where
// '*' does not cross a '/'.
//   "*.bak", ".git"       a name at any depth (no '/' in it)
//   "docs/draft-*"        the whole relative path (a '/' inside)
//   "/include", "./include"  anchored at the top: the whole relative path
//   "include/", "/docs/"  a trailing '/': folders only
struct Pattern {
  std::string glob;       // without the leading "./" or "/" and the trailing "/"
  bool whole_path = false;
  bool folders_only = false;
};

// False with `error` for a pattern that names nothing ("", "/", "./").
bool ParsePattern(const std::string& text, Pattern* out, std::string* error);

// Index of the first pattern that leaves out `relative` ("docs/a.txt"; a folder
// without its trailing '/'), or -1 when none does. A folder left out takes
// everything below it along.
int MatchingPattern(const std::string& relative, bool is_folder, const std::vector<Pattern>& patterns);

// What the walk does with a symbolic link below the source folder.
enum class LinkPolicy {
  Follow,  // pack what it points at; one that points at nothing is an error
  Skip,    // leave it out; one that points at nothing is a warning
  Refuse,  // every link is an error
};

// "follow", "skip", "refuse"; false for anything else.
bool ParseLinkPolicy(const std::string& text, LinkPolicy* out);

// The folders of version-control systems, left out unless asked for.
bool IsVersionControlFolder(const std::string& name);

struct ScanOptions {
  std::vector<std::string> skip;        // host paths (by device and inode) left out: the output
  std::vector<Pattern> exclude;
  LinkPolicy links = LinkPolicy::Follow;
  bool include_vcs = false;             // pack .git, .svn and .hg too
};

struct ScanReport {
  std::vector<std::string> errors;       // each one refuses the build; the walk goes on after it
  std::vector<std::string> warnings;
  std::vector<std::string> notes;        // what the walk left out on its own, and why
  std::vector<std::size_t> pattern_hits; // per exclude pattern: files and folders it left out
  std::vector<std::string> vcs_folders;  // version-control folders left out (relative)
  std::uint64_t vcs_files = 0;           // files below them
  std::uint64_t vcs_bytes = 0;
  std::size_t links_skipped = 0;         // links left out under LinkPolicy::Skip
  std::vector<std::string> refusals;     // each refuses the build as input the package cannot carry
  struct Skipped {
    std::string relative, host;
  };
  std::vector<Skipped> skipped;          // names of ScanOptions::skip met on the walk, left out
};

// Walks `root`. Each problem goes into the report, naming the path, and the
// walk goes on: an unreadable folder or file (every file is opened and its
// first byte read, so that one run names them all) into `errors`; a link the
// policy does not take, a device, pipe or socket into `refusals`. False only
// when `root` itself is no folder that can be read.
bool ScanSource(const std::string& root, const ScanOptions& options, std::vector<SourceItem>* items,
                ScanReport* report);

}  // namespace packer
