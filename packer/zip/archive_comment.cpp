/*
 * Writes and reads the line in a package's archive comment that names its code page.
 * RecordedCodePage finds the file's end record and passes its comment to CodePageOfComment.
 */
#include "packer/zip/archive_comment.h"

#include <sys/stat.h>

#include "packer/zip/zip_directory.h"

namespace packer {
namespace {

constexpr char kPrefix[] = "Pellmor package, code page ";

}  // namespace

std::string ArchiveComment(const CodePage& page) { return kPrefix + page.Name(); }

std::string CodePageOfComment(const std::string& comment) {
  // sizeof counts the terminating null, so it is subtracted. Any comment without the exact prefix
  // records no code page.
  if (comment.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return "";
  std::string name = comment.substr(sizeof kPrefix - 1);
  // With no separator, end is npos and the whole rest is kept.
  std::size_t end = name.find_first_of(";\r\n");  // room for more records after a ';'
  name = name.substr(0, end);
  while (!name.empty() && name.back() == ' ') name.pop_back();  // blanks that align a signed package
  return name;
}

std::string RecordedCodePage(const std::string& path) {
  struct stat info;
  // A missing path, or a directory or other non-regular file, gives "" before anything is read.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  std::uint64_t archive_end;
  std::size_t padding;
  ArchiveEnd(path, static_cast<std::uint64_t>(info.st_size), &archive_end, &padding);
  EndRecord end;
  if (!ReadEndRecord(path, archive_end, padding, 0, &end)) return "";
  return CodePageOfComment(end.comment);
}

}  // namespace packer
