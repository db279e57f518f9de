// The archive's end record and central directory as ZIP readers see them. The
// installer reads neither (it walks the local headers from ArchiveBase); list
// and test read them to tell whether the walk saw every entry, and to find the
// package's code page in the archive comment.
//
// Format notes: the end record (signature 50 4B 05 06) is 22 bytes and its
// comment; the integrity check accepts only the one whose comment ends exactly
// where the archive must end: the end of the file, or, in a signed package, the
// start of the certificate table behind it (up to 7 zero bytes that align the
// table may lie between). pellmor-pack writes its directory offset, and the
// directory's local-header offsets, from the start of the file, as every ZIP
// reader expects; older packages count them from ArchiveBase. Which of the two
// a package uses is told by where the central directory (50 4B 01 02) really
// stands. A package of more than 65535 entries carries the ZIP64 end record and
// its locator in front of the end record (zip64_format.h), with offsets from
// the same origin: the counts, size and offset are then read from there.
#pragma once

#include <cstdint>
#include <string>

namespace packer {

enum class OffsetOrigin {
  Unknown,  // no end record, or its offset points at no directory either way
  File,     // offsets count from the start of the file
  Archive,  // offsets count from ArchiveBase (older packages)
};

struct EndRecord {
  bool found = false;
  std::uint64_t position = 0;          // file offset of the record
  // The end record's fields, or the ZIP64 record's where that was read.
  std::uint64_t entries = 0;           // entries the directory lists
  std::uint64_t directory_size = 0;    // bytes, as recorded
  std::uint64_t directory_offset = 0;  // as recorded
  // A field of the end record held all ones, and its locator named a ZIP64
  // end record, which ends where the locator begins: its file offset.
  bool zip64 = false;
  std::uint64_t zip64_position = 0;
  std::string comment;                 // the archive comment, raw bytes
  OffsetOrigin origin = OffsetOrigin::Unknown;
  // File offset of the central directory: by the origin found, or, when it is
  // Unknown, the recorded offset taken from the start of the file.
  std::int64_t directory_position = -1;
};

// Reads the end record that ends where the archive must end (`archive_end`,
// behind at most `padding` zero bytes), found as the installer's integrity
// check finds it, no further back than `archive_base`, the ZIP64 end record
// where the end record sends a reader to it, and decides the offsets' origin.
// False when there is none (or the file cannot be read).
bool ReadEndRecord(const std::string& path, std::uint64_t archive_end, std::size_t padding, std::int64_t archive_base,
                   EndRecord* out);

// Where the archive of the package at `path` (`file_size` bytes) must end, for
// readers that have not read its header: the start of the certificate table
// that its PE headers name when that table ends the file (`padding` 7 when the
// table is aligned to 8, for the zero bytes that may align it), else the end
// of the file.
void ArchiveEnd(const std::string& path, std::uint64_t file_size, std::uint64_t* end, std::size_t* padding);

}  // namespace packer
