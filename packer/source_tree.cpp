/*
 * Walks a source folder with POSIX directory calls and collects its regular files and empty
 * folders as SourceItem records, sorted by relative name. ScanSource sets up one Walker with the
 * skip set, the chain of ancestor folders and the report, then lets Walk recurse. Exclude patterns
 * come from ParsePattern and are tested by MatchingPattern through Walker::Excluded, which counts
 * each hit by pattern index. Problems go into the report while the walk goes on.
 */
#include "packer/source_tree.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace packer {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// Recursion state for one scan: `skip` and `ancestors` hold (device, inode) pairs, so links and
// hard links are compared by identity rather than by path.
struct Walker {
  const ScanOptions* options;
  std::set<FileId> skip;
  std::vector<FileId> ancestors;  // the folders on the way down, for loop detection
  std::vector<SourceItem>* items;
  ScanReport* report;

  void Problem(const std::string& message) { report->errors.push_back(message); }

  // True when a pattern leaves the name out (and counts the hit).
  bool Excluded(const std::string& relative, bool is_folder) {
    // Relies on ScanSource having sized pattern_hits to the pattern list, since the hit index is
    // used unchecked.
    int hit = MatchingPattern(relative, is_folder, options->exclude);
    if (hit < 0) return false;
    ++report->pattern_hits[static_cast<std::size_t>(hit)];
    return true;
  }

  void Walk(const std::string& host, const std::string& relative) {
    DIR* dir = opendir(host.c_str());
    if (!dir) {
      Problem("cannot read the folder " + host + ": " + std::strerror(errno));
      return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    // Sorting each folder's names keeps the order of messages and the walk the same on every run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = host + "/" + name;
      std::string rel = relative + name;
      struct stat info;
      if (stat(path.c_str(), &info) != 0) {
        // errno is saved first because Excluded and lstat may change it. The type is unknown here,
        // so a folders-only pattern never covers such a name.
        int error = errno;
        if (Excluded(rel, false)) continue;
        struct stat link;
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
          Problem("the symbolic link " + path + " points at nothing");
        else
          Problem("cannot read " + path + ": " + std::strerror(error));
        continue;
      }
      if (Excluded(rel, S_ISDIR(info.st_mode))) continue;
      FileId id{info.st_dev, info.st_ino};
      // Excluded before skipped, so a skipped path that a pattern also matches still counts as a
      // pattern hit.
      if (skip.count(id)) continue;
      if (S_ISDIR(info.st_mode)) {
        // Only the chain above the current folder is checked: a link to a sibling folder is walked
        // again under the link's name, but a link to the root or a parent is reported.
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
          Problem("the symbolic link " + path + " leads back to a folder above it");
          continue;
        }
        ancestors.push_back(id);
        std::size_t before = items->size();
        Walk(path, rel + "/");
        ancestors.pop_back();
        // A folder that added no items, whether it is truly empty or everything in it was excluded
        // or failed, is kept as an entry of its own ending in '/'.
        if (items->size() == before)
          items->push_back({rel + "/", path, true, 0, static_cast<std::int64_t>(info.st_mtime)});
      } else if (S_ISREG(info.st_mode)) {
        items->push_back({rel, path, false, static_cast<std::uint64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtime)});
      } else {
        Problem(path + " is neither a file nor a folder (a device, pipe or socket cannot be packed)");
      }
    }
  }
};

}  // namespace

bool ParsePattern(const std::string& text, Pattern* out, std::string* error) {
  Pattern p;
  std::string glob = text;
  // Example: "./docs//" loses both trailing slashes (folders only), then "./" (whole path),
  // leaving glob "docs". Input "//" shrinks to "/", which the next line clears so that it is
  // refused.
  while (glob.size() > 1 && glob.back() == '/') {
    glob.pop_back();
    p.folders_only = true;
  }
  if (glob == "/") glob.clear();
  for (;;) {
    if (glob.compare(0, 2, "./") == 0) glob.erase(0, 2);
    else if (!glob.empty() && glob[0] == '/') glob.erase(0, 1);
    else break;
    p.whole_path = true;
  }
  if (glob.empty() || glob == ".") {
    *error = "the pattern \"" + text + "\" names no file or folder";
    return false;
  }
  p.whole_path = p.whole_path || glob.find('/') != std::string::npos;
  p.glob = glob;
  *out = p;
  return true;
}

int MatchingPattern(const std::string& relative, bool is_folder, const std::vector<Pattern>& patterns) {
  std::size_t slash = relative.rfind('/');
  std::string base = slash == std::string::npos ? relative : relative.substr(slash + 1);
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const Pattern& p = patterns[i];
    if (p.folders_only && !is_folder) continue;
    const std::string& subject = p.whole_path ? relative : base;
    if (fnmatch(p.glob.c_str(), subject.c_str(), p.whole_path ? FNM_PATHNAME : 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool ScanSource(const std::string& root, const ScanOptions& options, std::vector<SourceItem>* items,
                ScanReport* report) {
  report->pattern_hits.assign(options.exclude.size(), 0);
  struct stat info;
  if (stat(root.c_str(), &info) != 0) {
    report->errors.push_back("cannot read the source folder " + root + ": " + std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    report->errors.push_back("the source " + root + " is not a folder");
    return false;
  }
  Walker walker;
  walker.options = &options;
  for (const std::string& path : options.skip) {
    struct stat s;
    // A skip path that cannot be stat'ed, such as an output file not made yet, adds nothing.
    if (stat(path.c_str(), &s) == 0) walker.skip.insert({s.st_dev, s.st_ino});
  }
  // Seeding the root lets a link back to the root itself be reported as a loop.
  walker.ancestors.push_back({info.st_dev, info.st_ino});
  walker.items = items;
  walker.report = report;
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  walker.Walk(base, "");
  // Needed despite the per-folder sort: the walk yields "a/x" before "a-b", but in byte order '-'
  // comes before '/', so "a-b" goes first.
  std::sort(items->begin(), items->end(),
            [](const SourceItem& a, const SourceItem& b) { return a.relative < b.relative; });
  return true;
}

}  // namespace packer
