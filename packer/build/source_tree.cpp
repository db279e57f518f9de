/*
 * Scans a source folder into a sorted list of files and folders to pack, collecting problems,
 * refusals, warnings and notes in a ScanReport rather than stopping at the first one. ScanSource
 * seeds a Walker with the root and with the identities of the paths to skip. Walk then visits the
 * real tree depth first in sorted name order and holds back links to folders. FollowLinks walks
 * those afterwards, so that each folder identity is packed once, and AddEmptyFolders adds entries
 * for folders that hold nothing. Exclude patterns are parsed by ParsePattern and matched by
 * MatchingPattern, whose index is used to count the hits of each pattern.
 */
#include "packer/build/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace packer {
namespace {

using FileId = std::pair<dev_t, ino_t>;

// Files and bytes below a folder, links not followed (for the summary of what
// was left out).
void CountTree(const std::string& path, int depth, std::uint64_t* files, std::uint64_t* bytes) {
  // Depth is capped at 64 levels, and a folder that cannot be opened or an entry that cannot be
  // read is silently left out of the count; lstat keeps links from being followed.
  DIR* dir = depth < 64 ? opendir(path.c_str()) : nullptr;
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    std::string child = path + "/" + name;
    if (lstat(child.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      CountTree(child, depth + 1, files, bytes);
    } else {
      ++*files;
      *bytes += static_cast<std::uint64_t>(info.st_size);
    }
  }
  closedir(dir);
}

struct Walker {
  const ScanOptions* options;
  std::set<FileId> skip;
  // ScanSource seeds this with the root as "", so a link back to the root is reported as ".".
  std::map<FileId, std::string> walked;  // every folder walked -> its relative name: each is packed once
  std::vector<SourceItem> folders;       // the folders walked, for the empty ones
  struct Link {
    std::string host, relative;
    FileId target;
    std::int64_t mtime;
  };
  std::vector<Link> links;  // links to folders: walked after the tree itself, so its own folders come first
  std::vector<SourceItem>* items;
  ScanReport* report;

  void Problem(const std::string& message) { report->errors.push_back(message); }
  void Refusal(const std::string& message) { report->refusals.push_back(message); }

  // Whether the file's first byte can be read: an unreadable file is found by
  // the walk, beside every other problem, not one per run while packing.
  bool Readable(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on the file; only a one-byte pread at offset 0 is
    // tried, retried on EINTR.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      Problem("cannot read " + path + ": " + std::strerror(errno));
      return false;
    }
    char byte;
    ssize_t got;
    do got = pread(fd, &byte, 1, 0);
    while (got < 0 && errno == EINTR);
    // errno is saved before close, which may change it.
    int error = errno;
    close(fd);
    if (got >= 0) return true;
    Problem("cannot read " + path + ": " + std::strerror(error));
    return false;
  }

  // True when a pattern leaves the name out (and counts the hit).
  bool Excluded(const std::string& relative, bool is_folder) {
    int hit = MatchingPattern(relative, is_folder, options->exclude);
    if (hit < 0) return false;
    // pattern_hits has one slot per pattern, sized in ScanSource before the walk.
    ++report->pattern_hits[static_cast<std::size_t>(hit)];
    return true;
  }

  // True when the link is not to be followed (told as the policy says).
  bool LeaveLinkOut(const std::string& path, bool dangling) {
    switch (options->links) {
      case LinkPolicy::Refuse:
        Refusal("the symbolic link " + path + " is refused (--symlinks refuse)");
        return true;
      case LinkPolicy::Skip:
        if (dangling) report->warnings.push_back("the symbolic link " + path + " points at nothing; left out");
        else ++report->links_skipped;
        return true;
      case LinkPolicy::Follow:
        if (!dangling) return false;
        Problem("the symbolic link " + path + " points at nothing (--symlinks skip leaves links out)");
        return true;
    }
    // Reached only for a value outside the three policies; such a link is left out.
    return true;
  }

  void WalkFolder(const std::string& host, const std::string& relative, FileId id, std::int64_t mtime) {
    walked.emplace(id, relative);
    // The folder's own entry ends in '/', has size 0 and is kept aside until AddEmptyFolders
    // decides whether it is needed.
    folders.push_back({relative + "/", host, true, 0, mtime});
    Walk(host, relative + "/");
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
    // Sorting makes the walk order, and so the order links are met, independent of the order
    // readdir returns.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string path = host + "/" + name;
      std::string rel = relative + name;
      struct stat info;
      if (lstat(path.c_str(), &info) != 0) {
        Problem("cannot read " + path + ": " + std::strerror(errno));
        continue;
      }
      bool link = S_ISLNK(info.st_mode);
      // For a link, stat overwrites info with the target's details, so the folder test, the
      // identity, the size and the time below all describe the target. A link to a file is packed
      // as that file.
      bool dangling = link && stat(path.c_str(), &info) != 0;
      bool folder = !dangling && S_ISDIR(info.st_mode);
      // Patterns are tested before the version-control check, so an excluded .git counts as a
      // pattern hit and not as a version-control folder.
      if (Excluded(rel, folder)) continue;
      // Matched by name alone, so a plain file named .git is also listed, though only a folder has
      // its contents counted.
      if (!options->include_vcs && IsVersionControlFolder(name)) {
        report->vcs_folders.push_back(rel);
        if (folder) CountTree(path, 0, &report->vcs_files, &report->vcs_bytes);
        continue;
      }
      if (link && LeaveLinkOut(path, dangling)) continue;
      FileId id{info.st_dev, info.st_ino};
      // The skip set compares device and inode, so a listed path is left out under any name or
      // link that reaches it.
      if (skip.count(id)) {
        report->skipped.push_back({rel, path});
        continue;
      }
      if (folder) {
        // Links to folders are deferred; a real folder is walked at once.
        if (link) links.push_back({path, rel, id, static_cast<std::int64_t>(info.st_mtime)});
        else WalkFolder(path, rel, id, static_cast<std::int64_t>(info.st_mtime));
      } else if (S_ISREG(info.st_mode)) {
        if (!Readable(path)) continue;
        items->push_back({rel, path, false, static_cast<std::uint64_t>(info.st_size),
                          static_cast<std::int64_t>(info.st_mtime)});
      } else {
        Refusal(path + " is neither a file nor a folder (a device, pipe or socket cannot be packed)");
      }
    }
  }

  // The links to folders, in the order met, each folder packed once: a link to
  // a folder of the tree (or to one above it, or to one another link reached
  // first) is left out, with a note.
  void FollowLinks() {
    // An index is used because WalkFolder can append to links during the loop.
    for (std::size_t i = 0; i < links.size(); ++i) {  // walking a linked folder may add links
      // Copied, because a push_back during the walk may reallocate the vector.
      Link link = links[i];
      auto seen = walked.find(link.target);
      if (seen != walked.end()) {
        report->notes.push_back("the symbolic link " + link.relative + " leads to a folder packed already, as \"" +
                                (seen->second.empty() ? "." : seen->second) + "\"; left out");
        continue;
      }
      WalkFolder(link.host, link.relative, link.target, link.mtime);
    }
  }

  // A folder entry for every folder walked that holds nothing packed (the
  // folders' names end in '/', and so do the prefixes taken here).
  void AddEmptyFolders() {
    std::set<std::string> holding;
    // Inserts every proper prefix ending in '/': "a/b/c.txt" gives "a/" and "a/b/", while the
    // folder "a/b/" gives only "a/", since its own final slash is excluded by slash + 1 < size.
    auto hold_parents = [&](const std::string& name) {
      for (std::size_t slash = name.find('/'); slash != std::string::npos && slash + 1 < name.size();
           slash = name.find('/', slash + 1))
        holding.insert(name.substr(0, slash + 1));
    };
    for (const SourceItem& item : *items) hold_parents(item.relative);
    for (const SourceItem& folder : folders) hold_parents(folder.relative);
    for (const SourceItem& folder : folders)
      if (!holding.count(folder.relative)) items->push_back(folder);
  }
};

}  // namespace

bool ParseLinkPolicy(const std::string& text, LinkPolicy* out) {
  if (text == "follow") *out = LinkPolicy::Follow;
  else if (text == "skip") *out = LinkPolicy::Skip;
  else if (text == "refuse") *out = LinkPolicy::Refuse;
  else return false;
  return true;
}

bool IsVersionControlFolder(const std::string& name) { return name == ".git" || name == ".svn" || name == ".hg"; }

bool ParsePattern(const std::string& text, Pattern* out, std::string* error) {
  Pattern p;
  std::string glob = text;
  // Trailing slashes mark a folders-only pattern. The loop keeps one character, so "/" alone
  // survives and is cleared on the next line, leading to the error.
  while (glob.size() > 1 && glob.back() == '/') {
    glob.pop_back();
    p.folders_only = true;
  }
  if (glob == "/") glob.clear();
  // Leading "./" and "/" are stripped repeatedly and anchor the pattern to the whole relative
  // path: "./build/" becomes glob "build", folders only, whole path.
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
    // An unanchored pattern is matched against the last name only. FNM_PATHNAME stops '*' from
    // crossing '/' in anchored patterns.
    const std::string& subject = p.whole_path ? relative : base;
    // The first matching pattern wins, and its index is what gets counted.
    if (fnmatch(p.glob.c_str(), subject.c_str(), p.whole_path ? FNM_PATHNAME : 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool ScanSource(const std::string& root, const ScanOptions& options, std::vector<SourceItem>* items,
                ScanReport* report) {
  // Sized before any early return, so the report always has one count per pattern.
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
    // A skip path that cannot be stat'ed is ignored without a message.
    if (stat(path.c_str(), &s) == 0) walker.skip.insert({s.st_dev, s.st_ino});
  }
  walker.items = items;
  walker.report = report;
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  walker.walked.emplace(FileId{info.st_dev, info.st_ino}, "");
  walker.Walk(base, "");
  walker.FollowLinks();
  // Must run after FollowLinks so that folders reached through links are included.
  walker.AddEmptyFolders();
  std::sort(items->begin(), items->end(),
            [](const SourceItem& a, const SourceItem& b) { return a.relative < b.relative; });
  // True even when the report holds errors or refusals; false only when the root itself is
  // unreadable or not a folder.
  return true;
}

}  // namespace packer
