// The files of a package's source folder: every regular file below it (symbolic
// links followed), and every empty directory, in byte order of their relative
// names, so that the same folder always gives the same archive.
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

struct ScanOptions {
  std::vector<std::string> skip;        // host paths (by device and inode) left out: the output
  std::vector<Pattern> exclude;
};

struct ScanReport {
  std::vector<std::string> errors;       // each one refuses the build; the walk goes on after it
  std::vector<std::size_t> pattern_hits; // per exclude pattern: files and folders it left out
};

// Walks `root`. Each problem (an unreadable folder, a dangling link, a link
// that loops back to a folder above it, a device, pipe or socket) goes into
// `report->errors`, naming the path, and the walk goes on; false only when
// `root` itself is no folder that can be read.
bool ScanSource(const std::string& root, const ScanOptions& options, std::vector<SourceItem>* items,
                ScanReport* report);

}  // namespace packer
