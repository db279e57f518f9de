/*
 * Judges the output path before the build reads anything. CheckOutputKind uses lstat, so a
 * symbolic link is seen as itself and refused, as is any existing entry that is not a regular
 * file; a missing name passes. CheckOutputNotInput follows links with stat and compares device and
 * inode against each named input. SameName tells the output's own directory entry apart from
 * another hard link to the same file: it compares the parent folders by device and inode and the
 * last names as bytes.
 */
#include "packer/build/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace packer {
namespace {

Failure Usage(const std::string& message) { return {kExitUsage, message}; }

// What a file is, for a refusal: "a character device", "a pipe (FIFO)", ...
const char* KindName(mode_t mode) {
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "no regular file";
}

std::string LinkTarget(const std::string& path) {
  char target[PATH_MAX];
  // readlink adds no NUL, so the returned count gives the length; a failure or an empty result
  // shows "?".
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
}

// The folder part of a path ("." for a bare name) and its last name.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  std::size_t slash = p.rfind('/');
  *folder = slash == std::string::npos ? "." : p.substr(0, slash == 0 ? 1 : slash);
  *name = slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
  std::string folder_a, name_a, folder_b, name_b;
  SplitPath(a, &folder_a, &name_a);
  SplitPath(b, &folder_b, &name_b);
  struct stat fa, fb;
  return name_a == name_b && stat(folder_a.c_str(), &fa) == 0 && stat(folder_b.c_str(), &fb) == 0 &&
         fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

Failure CheckOutputKind(const std::string& output) {
  if (output == "-")
    return Usage("-o -: the package is written to a file only (it is tested before it takes its name); give a "
                 "file name, or -o ./- for a file named \"-\"");
  struct stat info;
  if (lstat(output.c_str(), &info) != 0) {
    // A missing output is accepted even when its folders are missing too; only a file that is not
    // a folder standing on the way (ENOTDIR) is a usage error.
    if (errno == ENOENT) return {};  // a new file
    if (errno == ENOTDIR)
      return Usage("the output " + output + " lies below a file that is no folder");
    return {kExitIo, "cannot look at the output " + output + ": " + std::strerror(errno)};
  }
  if (S_ISLNK(info.st_mode))
    return Usage("the output " + output + " is a symbolic link (to " + LinkTarget(output) +
                 "), which the package would replace; give the path of a regular file or a new one");
  if (!S_ISREG(info.st_mode))
    return Usage("the output " + output + " is " + KindName(info.st_mode) +
                 "; the package is written only to a regular file or a new one");
  return {};
}

Failure CheckOutputNotInput(const std::string& output, const std::vector<NamedInput>& inputs) {
  struct stat out;
  if (stat(output.c_str(), &out) != 0) return {};  // a new file is none of the inputs
  for (const NamedInput& input : inputs) {
    struct stat in;
    // An input that cannot be looked at is skipped here rather than reported.
    if (stat(input.path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      return Usage("the output " + output + " is " + input.role + " (" + input.path +
                   "), which the build reads; writing the package there would destroy it");
  }
  return {};
}

}  // namespace packer
