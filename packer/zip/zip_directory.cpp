#include "packer/zip/zip_directory.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

#include "core/package_format.h"
#include "core/pe_format.h"
#include "core/zip_format.h"
#include "packer/zip/zip64_format.h"
#include "startup/package_size.h"

namespace packer {
namespace {

std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t Le64(const unsigned char* p) { return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32); }

bool ReadAt(std::ifstream& in, std::uint64_t at, unsigned char* to, std::size_t size) {
  in.clear();
  in.seekg(static_cast<std::streamoff>(at));
  return static_cast<bool>(in.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(size)));
}

// Whether a central directory header signature stands at `offset`, with its
// four bytes before `directory_end`.
bool DirectoryAt(std::ifstream& in, std::uint64_t offset, std::uint64_t directory_end) {
  if (offset > directory_end || directory_end - offset < 4) return false;
  unsigned char signature[4];
  return ReadAt(in, offset, signature, 4) && Le32(signature) == core::kCentralSignature;
}

// The ZIP64 end record named by the locator right in front of the end record
// at out->position: its offset counts from the start of the file or, as the
// directory's may, from ArchiveBase; the record must stand behind ArchiveBase
// and end exactly where the locator begins. Takes its counts, size and offset.
bool ReadZip64EndRecord(std::ifstream& in, std::uint64_t archive_base, EndRecord* out) {
  if (out->position < archive_base + kZip64LocatorSize + kZip64EndSize) return false;
  const std::uint64_t locator_at = out->position - kZip64LocatorSize;
  unsigned char locator[kZip64LocatorSize];
  if (!ReadAt(in, locator_at, locator, sizeof locator) || Le32(locator) != kZip64LocatorSignature) return false;
  const std::uint64_t named = Le64(locator + kLocatorRecordOffset);
  if (named > locator_at) return false;
  for (std::uint64_t at : {named, archive_base + named}) {
    if (at < archive_base || at > locator_at || locator_at - at < kZip64EndSize) continue;
    unsigned char record[kZip64EndSize];
    if (!ReadAt(in, at, record, sizeof record) || Le32(record) != kZip64EndSignature ||
        Le64(record + kZip64SizeField) != locator_at - at - kZip64EndLead)
      continue;
    out->zip64 = true;
    out->zip64_position = at;
    out->entries = Le64(record + kZip64EntriesTotal);
    out->directory_size = Le64(record + kZip64DirectorySize);
    out->directory_offset = Le64(record + kZip64DirectoryOffset);
    return true;
  }
  return false;
}

}  // namespace

bool ReadEndRecord(const std::string& path, std::uint64_t archive_end, std::size_t padding, std::int64_t archive_base,
                   EndRecord* out) {
  *out = EndRecord{};
  std::ifstream in(path, std::ios::binary);
  if (!in || archive_base < 0 || static_cast<std::uint64_t>(archive_base) > archive_end) return false;
  const std::uint64_t base = static_cast<std::uint64_t>(archive_base);
  std::uint64_t window = std::min<std::uint64_t>(archive_end - base,
                                                 static_cast<std::uint64_t>(core::kTailWindow) + padding);
  if (window < core::kEndRecordSize) return false;
  std::string tail(window, '\0');
  in.seekg(static_cast<std::streamoff>(archive_end - window));
  if (!in.read(&tail[0], static_cast<std::streamsize>(window))) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tail.data());
  i32 i = startup::FindEndRecord(p, static_cast<i32>(window), static_cast<i32>(padding));
  if (i < 0) return false;
  const unsigned char* record = p + i;
  std::uint32_t comment_length = Le16(record + core::kEndRecordCommentLengthOffset);
  out->found = true;
  out->position = archive_end - window + static_cast<std::uint64_t>(i);
  out->entries = Le16(record + 10);
  out->directory_size = Le32(record + 12);
  out->directory_offset = Le32(record + 16);
  out->comment.assign(tail, static_cast<std::size_t>(i) + core::kEndRecordSize, comment_length);
  // A field of all ones sends the reader to the ZIP64 record; without one
  // (65535 entries fit) the end record's fields stand.
  if (Le16(record + 8) == kCountInZip64 || out->entries == kCountInZip64 || out->directory_size == kFieldInZip64 ||
      out->directory_offset == kFieldInZip64)
    ReadZip64EndRecord(in, base, out);

  // The directory ends where the end record (or the ZIP64 record) begins: with
  // its recorded size, only one origin can make the sum (unless ArchiveBase is
  // 0). A directory header signature must stand where it begins; a directory
  // whose size field is damaged is still placed by its signature alone.
  const std::uint64_t directory_end = out->zip64 ? out->zip64_position : out->position;
  const std::uint64_t from_file = out->directory_offset;
  const bool fits = from_file <= directory_end;  // else it points past the directory either way
  const std::uint64_t from_archive = fits ? base + from_file : from_file;
  auto ends_at_record = [&](std::uint64_t start) {
    return fits && start <= directory_end && directory_end - start == out->directory_size;
  };
  auto signature_at = [&](std::uint64_t start) {
    return out->entries == 0 ? ends_at_record(start) : fits && DirectoryAt(in, start, directory_end);
  };
  bool file_sig = signature_at(from_file);
  bool archive_sig = signature_at(from_archive);
  if (file_sig && ends_at_record(from_file)) out->origin = OffsetOrigin::File;
  else if (archive_sig && ends_at_record(from_archive)) out->origin = OffsetOrigin::Archive;
  else if (file_sig) out->origin = OffsetOrigin::File;
  else if (archive_sig) out->origin = OffsetOrigin::Archive;
  const std::uint64_t at = out->origin == OffsetOrigin::Archive ? from_archive : from_file;
  out->directory_position = static_cast<std::int64_t>(std::min<std::uint64_t>(at, INT64_MAX));
  return true;
}

void ArchiveEnd(const std::string& path, std::uint64_t file_size, std::uint64_t* end, std::size_t* padding) {
  *end = file_size;
  *padding = 0;
  std::ifstream in(path, std::ios::binary);
  unsigned char h[1024] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return;
  // DOS header: e_lfanew at 0x3C; PE signature, COFF header (20 bytes), then the
  // optional header, whose data directories begin at 96 (PE32) or 112 (PE32+);
  // the certificate table is directory 4, its offset a file offset.
  std::uint32_t pe = Le32(h + 0x3C);
  if (h[0] != 'M' || h[1] != 'Z' || pe > sizeof h - 24 - 112 - 8 * 5 || Le32(h + pe) != 0x00004550) return;
  std::uint32_t magic = Le16(h + pe + 24);
  if (magic != 0x10B && magic != 0x20B) return;
  const unsigned char* directory = h + pe + 24 + (magic == 0x20B ? 112 : 96) + 8 * 4;
  std::uint64_t offset = Le32(directory), size = Le32(directory + 4);
  if (offset == 0 || size == 0 || offset + size != file_size) return;
  *end = offset;
  if (offset % 8 == 0) *padding = 7;
}

}  // namespace packer
