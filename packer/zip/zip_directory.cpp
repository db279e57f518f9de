#include "packer/zip/zip_directory.h"

#include <algorithm>
#include <fstream>

#include "core/package_format.h"
#include "core/pe_format.h"
#include "core/zip_format.h"
#include "startup/package_size.h"

namespace packer {
namespace {

std::uint32_t Le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Whether a central directory header signature stands at `offset`.
bool DirectoryAt(std::ifstream& in, std::int64_t offset, std::uint64_t end_record) {
  if (offset < 0 || static_cast<std::uint64_t>(offset) + 4 > end_record) return false;
  unsigned char signature[4];
  in.clear();
  in.seekg(offset);
  return in.read(reinterpret_cast<char*>(signature), 4) && Le32(signature) == core::kCentralSignature;
}

}  // namespace

bool ReadEndRecord(const std::string& path, std::uint64_t archive_end, std::size_t padding, std::int64_t archive_base,
                   EndRecord* out) {
  *out = EndRecord{};
  std::ifstream in(path, std::ios::binary);
  if (!in || archive_base < 0 || static_cast<std::uint64_t>(archive_base) > archive_end) return false;
  std::uint64_t window = std::min<std::uint64_t>(archive_end - static_cast<std::uint64_t>(archive_base),
                                                 static_cast<std::uint64_t>(core::kTailWindow) + padding);
  if (window < core::kEndRecordSize) return false;
  std::string tail(window, '\0');
  in.seekg(static_cast<std::streamoff>(archive_end - window));
  if (!in.read(&tail[0], static_cast<std::streamsize>(window))) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(tail.data());
  i32 i = startup::FindEndRecord(p, static_cast<i32>(window), static_cast<i32>(padding));
  if (i >= 0) {
    std::uint32_t comment_length = Le16(p + i + core::kEndRecordCommentLengthOffset);
    out->found = true;
    out->position = archive_end - window + static_cast<std::uint64_t>(i);
    out->entries = static_cast<std::uint16_t>(Le16(p + i + 10));
    out->directory_size = Le32(p + i + 12);
    out->directory_offset = Le32(p + i + 16);
    out->comment.assign(tail, static_cast<std::size_t>(i) + core::kEndRecordSize, comment_length);
  }
  if (!out->found) return false;
  std::int64_t from_file = out->directory_offset;
  std::int64_t from_archive = archive_base + out->directory_offset;
  // The directory ends where the end record begins: with its recorded size,
  // only one origin can make the sum (unless ArchiveBase is 0). A directory
  // header signature must stand where it begins; a directory whose size field
  // is damaged is still placed by its signature alone.
  auto ends_at_record = [&](std::int64_t start) {
    return static_cast<std::uint64_t>(start) + out->directory_size == out->position;
  };
  bool file_sig = out->entries == 0 ? ends_at_record(from_file) : DirectoryAt(in, from_file, out->position);
  bool archive_sig =
      out->entries == 0 ? ends_at_record(from_archive) : DirectoryAt(in, from_archive, out->position);
  if (file_sig && ends_at_record(from_file)) out->origin = OffsetOrigin::File;
  else if (archive_sig && ends_at_record(from_archive)) out->origin = OffsetOrigin::Archive;
  else if (file_sig) out->origin = OffsetOrigin::File;
  else if (archive_sig) out->origin = OffsetOrigin::Archive;
  out->directory_position = out->origin == OffsetOrigin::Archive ? from_archive : from_file;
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
