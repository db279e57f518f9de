// The package writer: a ZIP archive (stored or deflated entries, optional
// traditional encryption, data descriptors and extra fields) and the package
// around it (stub padded to the stub size, header, texts, extra data, archive).
// Used by pellmor-pack and by every test fixture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace packer {

using Bytes = std::vector<std::uint8_t>;

struct ArchiveEntry {
  std::string name;             // stored bytes of the name, '/' separated
  Bytes data;                   // the plain content
  std::uint16_t dos_time = 0;   // MS-DOS time (2-second units) and date
  std::uint16_t dos_date = (45 << 9) | (1 << 5) | 1;  // 2025-01-01
  int level = 0;                // 0 stores; 1..12 deflates with libdeflate
  std::string password;         // non-empty: traditional ZIP encryption
  bool data_descriptor = false; // flag bit 3 and a signed 16-byte descriptor after the data
  bool descriptor_zero_sizes = false;  // with a descriptor: CRC and sizes 0 in the local header
  Bytes extra;                  // local and central extra field
  bool utf8_name = false;       // flag bit 11: the name is UTF-8, whatever the archive's code page
  // Overrides for damaged fixtures: the values written into the local header.
  std::optional<std::uint16_t> method;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint32_t> compressed_size;
  std::optional<std::uint32_t> uncompressed_size;
  std::optional<std::uint16_t> flags;
  std::optional<Bytes> raw_data;  // written instead of compressing `data` (still encrypted if password)
};

// Writes the archive. `base` is the file offset at which the archive will
// stand: the central directory's local-header offsets and the end record's
// directory offset count from the start of the file, as every ZIP reader
// expects of an archive behind a program. The installer walks the local
// headers from ArchiveBase and reads none of these offsets. With `base` 0 they
// count from the archive's first byte, as older packages have them (the
// reader accepts both). `seed` makes the encryption headers' random
// bytes reproducible.
Bytes BuildArchive(const std::vector<ArchiveEntry>& entries, const std::string& comment = "",
                   std::uint32_t seed = 1, std::uint32_t base = 0);

// One entry's fields as its local header and its central directory record
// carry them (the two may differ in a damaged fixture: a record each).
struct ZipRecord {
  std::string name;  // stored bytes
  Bytes extra;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed = 0;  // stored bytes, the encryption header included
  std::uint32_t size = 0;
  std::uint32_t offset = 0;  // central record: where the local header stands
};
// Appends the 30-byte local header and the name and extra field.
void PutLocalHeader(Bytes* out, const ZipRecord& record);
// Appends the 46-byte central directory record and the name and extra field.
void PutCentralRecord(Bytes* out, const ZipRecord& record);
// Appends what ends the archive behind the central directory of `entries`
// records, `directory_size` bytes at `directory_offset`: the end record and the
// comment (at most 65535 bytes). When the count does not fit in the end
// record's 16 bits, or the size or offset not in its 32 bits, the ZIP64 end
// record and its locator come first (zip64_format.h), the ZIP64 record's own
// offset counted from the same origin as `directory_offset`; archives that
// fit get the end record alone, as ever.
void PutArchiveEnd(Bytes* out, std::uint64_t entries, std::uint64_t directory_size, std::uint64_t directory_offset,
                   const std::string& comment);

// Raw deflate stream of `data` at libdeflate level 1..12.
Bytes Deflate(const Bytes& data, int level);
// CRC-32 as ZIP uses it.
std::uint32_t Crc32(const Bytes& data);

struct PackageFields {
  std::string title;    // plain, at most 255 bytes
  std::string inf;      // plain, at most 255 bytes
  std::string info;     // at most 255 bytes; stored scrambled
  std::string welcome;  // stored scrambled
  std::string licence;  // stored scrambled
  Bytes extra;          // not interpreted by the stub
  std::uint8_t keep_open = 0;
  std::uint8_t needs_admin = 0;
};

constexpr std::size_t kStubSize = 34304;
constexpr std::size_t kHeaderSize = 20;  // the fixed package header behind the stub

// The file offset at which the archive of a package with these fields begins
// (the stub size, the 20-byte header and every text and the extra data).
std::uint64_t ArchiveBaseOf(const PackageFields& fields);

// Stub (padded with zeros to kStubSize) + header + texts + extra + archive. Returns
// false with `error` set when a field does not fit or the stub is too large.
bool BuildPackage(const Bytes& stub, const PackageFields& fields, const Bytes& archive, Bytes* package,
                  std::string* error);
// What stands before the archive: the padded stub, the header, the texts and
// the extra data (ArchiveBaseOf(fields) bytes). Fails as BuildPackage does.
bool BuildPackageHead(const Bytes& stub, const PackageFields& fields, Bytes* head, std::string* error);

// Scrambles (or unscrambles) a text with the package key stream.
std::string ScrambleText(const std::string& text);

}  // namespace packer
