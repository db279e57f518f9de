// Package and archive writing. ZIP records per PKWARE APPNOTE, little-endian.
#include "packer/zip/package_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <random>

#include "packer/zip/crc32.h"
#include "packer/zip/zip64_format.h"
#include "packer/zip/zip_encrypt.h"
#include "startup/scramble.h"

namespace packer {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kDescriptorSignature = 0x08074b50;
constexpr std::uint16_t kVersionNeeded = 20;  // deflate and traditional encryption
// Made by: host 11 (NTFS), ZIP 2.0. The names are Windows names and the
// external attributes MS-DOS attributes; unlike host 0 (FAT), whose names
// Info-ZIP's unzip reads as OEM text even when flag bit 11 says UTF-8.
constexpr std::uint16_t kVersionMadeBy = (11 << 8) | 20;

// Little-endian, low byte first: Put16(out, 0x1234) appends 0x34 then 0x12; bits above the
// sixteenth are dropped by the casts, and Put32 and Put64 build on this in the same order.
void Put16(Bytes* out, std::uint32_t v) {
  out->push_back(static_cast<std::uint8_t>(v));
  out->push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes* out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(Bytes* out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}
void PutBytes(Bytes* out, const std::string& s) { out->insert(out->end(), s.begin(), s.end()); }
void PutBytes(Bytes* out, const Bytes& b) { out->insert(out->end(), b.begin(), b.end()); }

}  // namespace

std::uint32_t Crc32(const Bytes& data) { return Crc32Update(0, data.data(), data.size()); }

// The output is sized to libdeflate's bound for this input, so compression has room for any data,
// then shrunk to the length actually produced; a compressor is made and freed on each call.
Bytes Deflate(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  std::size_t n = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  out.resize(n);
  return out;
}

// Every size and the CRC go into 32-bit fields here, and nothing else is added: any ZIP64 extra
// field must already be in the record's extra bytes.
void PutLocalHeader(Bytes* out, const ZipRecord& r) {
  Put32(out, kLocalSignature);
  Put16(out, kVersionNeeded);
  Put16(out, r.flags);
  Put16(out, r.method);
  Put16(out, r.dos_time);
  Put16(out, r.dos_date);
  Put32(out, r.crc);
  Put32(out, r.compressed);
  Put32(out, r.size);
  Put16(out, static_cast<std::uint32_t>(r.name.size()));
  Put16(out, static_cast<std::uint32_t>(r.extra.size()));
  PutBytes(out, r.name);
  PutBytes(out, r.extra);
}

void PutCentralRecord(Bytes* out, const ZipRecord& r) {
  Put32(out, kCentralSignature);
  Put16(out, kVersionMadeBy);
  Put16(out, kVersionNeeded);
  Put16(out, r.flags);
  Put16(out, r.method);
  Put16(out, r.dos_time);
  Put16(out, r.dos_date);
  Put32(out, r.crc);
  Put32(out, r.compressed);
  Put32(out, r.size);
  Put16(out, static_cast<std::uint32_t>(r.name.size()));
  Put16(out, static_cast<std::uint32_t>(r.extra.size()));
  Put16(out, 0);  // comment length
  Put16(out, 0);  // disk number
  Put16(out, 0);  // internal attributes
  // A name ending in either separator counts as a folder and gets the MS-DOS directory attribute
  // 0x10; anything else gets the archive attribute 0x20.
  bool directory = !r.name.empty() && (r.name.back() == '/' || r.name.back() == '\\');
  Put32(out, directory ? 0x10 : 0x20);  // MS-DOS directory or archive attribute
  Put32(out, r.offset);
  PutBytes(out, r.name);
  PutBytes(out, r.extra);
}

void PutArchiveEnd(Bytes* out, std::uint64_t entries, std::uint64_t directory_size, std::uint64_t directory_offset,
                   const std::string& comment) {
  // A count of exactly 65535 fits: readers that find no locator take it as
  // it stands. A size or offset of all ones would read as the marker.
  const bool zip64 = entries > kCountInZip64 || directory_size >= kFieldInZip64 || directory_offset >= kFieldInZip64;
  if (zip64) {
    // The ZIP64 end record is the first thing written here, so the caller must append these bytes
    // directly behind the directory for this offset to be where the record lands.
    const std::uint64_t record_offset = directory_offset + directory_size;
    Put32(out, kZip64EndSignature);
    // The size field leaves out the record's leading signature and size fields.
    Put64(out, kZip64EndSize - kZip64EndLead);
    Put16(out, (kVersionMadeBy & 0xFF00) | kVersionZip64);
    Put16(out, kVersionZip64);
    Put32(out, 0);  // this disk
    Put32(out, 0);  // the disk where the directory begins
    Put64(out, entries);  // on this disk
    Put64(out, entries);  // in all
    Put64(out, directory_size);
    Put64(out, directory_offset);
    Put32(out, kZip64LocatorSignature);
    Put32(out, 0);  // the disk holding the ZIP64 record
    Put64(out, record_offset);
    Put32(out, 1);  // disks in all
  }
  // Values that do not fit are written as the all-ones marker, which sends a reader to the ZIP64
  // record written above.
  auto fit16 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kCountInZip64)); };
  auto fit32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, kFieldInZip64)); };
  Put32(out, kEndSignature);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, fit16(entries));
  Put16(out, fit16(entries));
  Put32(out, fit32(directory_size));
  Put32(out, fit32(directory_offset));
  Put16(out, static_cast<std::uint32_t>(comment.size()));
  PutBytes(out, comment);
}

Bytes BuildArchive(const std::vector<ArchiveEntry>& entries, const std::string& comment, std::uint32_t seed,
                   std::uint32_t base) {
  // One generator serves every entry in order, so an entry's encryption header depends on the seed
  // and on the encrypted entries before it; each output keeps only its low byte.
  std::mt19937 random(seed);
  Bytes out, central;
  for (const ArchiveEntry& e : entries) {
    ZipRecord r;
    r.name = e.name;
    r.extra = e.extra;
    r.dos_time = e.dos_time;
    r.dos_date = e.dos_date;
    // Offsets are base plus the bytes already written, so the local header's position counts from
    // wherever the caller says the archive will stand.
    r.offset = base + static_cast<std::uint32_t>(out.size());
    r.crc = Crc32(e.data);
    r.size = static_cast<std::uint32_t>(e.data.size());
    r.method = e.level > 0 ? 8 : 0;
    // raw_data wins over both deflating and storing; the method chosen above from the level stays
    // as it is.
    Bytes body = e.raw_data ? *e.raw_data : (e.level > 0 ? Deflate(e.data, e.level) : e.data);
    if (!e.password.empty()) {
      // The 12-byte encryption header goes in front of the body and both are encrypted in one
      // pass, so the key state carried out of the header continues into the data.
      Bytes sealed(12);
      for (auto& b : sealed) b = static_cast<std::uint8_t>(random());
      // The check byte: high byte of the CRC, or of the time when a descriptor follows.
      sealed[11] = static_cast<std::uint8_t>(e.data_descriptor ? (e.dos_time >> 8) : (r.crc >> 24));
      sealed.insert(sealed.end(), body.begin(), body.end());
      ZipEncryptor(e.password).Encrypt(sealed.data(), sealed.size());
      body.swap(sealed);
      r.flags |= 1;
    }
    if (e.data_descriptor) r.flags |= 8;
    if (e.utf8_name) r.flags |= 0x800;
    // An override replaces every flag computed above, the encryption and descriptor bits included.
    if (e.flags) r.flags = *e.flags;
    if (e.method) r.method = *e.method;
    // The compressed size includes the encryption header: a 100-byte encrypted body is recorded as
    // 112.
    r.compressed = static_cast<std::uint32_t>(body.size());

    // The overrides go only into this copy; the central record and the descriptor keep the true
    // CRC and sizes, which is how a fixture makes the two disagree.
    ZipRecord local = r;
    if (e.crc) local.crc = *e.crc;
    if (e.compressed_size) local.compressed = *e.compressed_size;
    if (e.uncompressed_size) local.size = *e.uncompressed_size;
    if (e.data_descriptor && e.descriptor_zero_sizes) local.crc = local.compressed = local.size = 0;
    PutLocalHeader(&out, local);
    PutBytes(&out, body);
    if (e.data_descriptor) {
      Put32(&out, kDescriptorSignature);
      Put32(&out, r.crc);
      Put32(&out, r.compressed);
      Put32(&out, r.size);
    }
    PutCentralRecord(&central, r);
  }
  // The central directory starts right behind the last entry's data or descriptor, counted from
  // the same base as the entry offsets.
  std::uint32_t central_offset = base + static_cast<std::uint32_t>(out.size());
  PutBytes(&out, central);
  PutArchiveEnd(&out, entries.size(), central.size(), central_offset, comment);
  return out;
}

std::string ScrambleText(const std::string& text) {
  std::string out = text;
  if (!out.empty()) startup::UnscrambleText(out.data(), static_cast<std::int32_t>(out.size()));
  return out;
}

// Must equal the length BuildPackageHead produces: scrambling keeps a text's length, and the stub
// is always padded to kStubSize.
std::uint64_t ArchiveBaseOf(const PackageFields& f) {
  return kStubSize + kHeaderSize + f.title.size() + f.inf.size() + f.info.size() + f.welcome.size() +
         f.licence.size() + f.extra.size();
}

bool BuildPackageHead(const Bytes& stub, const PackageFields& f, Bytes* head, std::string* error) {
  // A longer stub would be cut by the resize below, and the texts would then stand at the wrong
  // offsets.
  if (stub.size() > kStubSize) {
    *error = "the stub is " + std::to_string(stub.size()) + " bytes, more than " + std::to_string(kStubSize);
    return false;
  }
  // These three lengths are stored in one byte each; the welcome, licence and extra lengths get
  // four bytes each and are not checked.
  for (auto [name, value] : {std::pair<const char*, const std::string*>{"title", &f.title},
                             {"INF field", &f.inf},
                             {"info line", &f.info}}) {
    if (value->size() > 255) {
      *error = std::string("the ") + name + " is " + std::to_string(value->size()) + " bytes, more than 255";
      return false;
    }
  }
  Bytes out = stub;
  out.resize(kStubSize, 0);
  // The header is three magic bytes, five one-byte fields and three 32-bit lengths: 3 + 5 + 12 =
  // 20 bytes, kHeaderSize.
  PutBytes(&out, std::string("KZB"));
  out.push_back(f.keep_open);
  out.push_back(static_cast<std::uint8_t>(f.title.size()));
  out.push_back(static_cast<std::uint8_t>(f.inf.size()));
  out.push_back(f.needs_admin);
  out.push_back(static_cast<std::uint8_t>(f.info.size()));
  Put32(&out, static_cast<std::uint32_t>(f.welcome.size()));
  Put32(&out, static_cast<std::uint32_t>(f.licence.size()));
  Put32(&out, static_cast<std::uint32_t>(f.extra.size()));
  PutBytes(&out, f.title);
  PutBytes(&out, f.inf);
  PutBytes(&out, ScrambleText(f.info));
  PutBytes(&out, ScrambleText(f.welcome));
  PutBytes(&out, ScrambleText(f.licence));
  PutBytes(&out, f.extra);
  *head = std::move(out);
  return true;
}

bool BuildPackage(const Bytes& stub, const PackageFields& f, const Bytes& archive, Bytes* package,
                  std::string* error) {
  Bytes out;
  if (!BuildPackageHead(stub, f, &out, error)) return false;
  PutBytes(&out, archive);
  // The whole package is built before this check, so an oversized one is refused only after it has
  // been held in memory.
  const std::uint64_t size = out.size();  // a 32-bit size_t never passes the limit; a 64-bit one may
  if (size > 0xFFFFFFFFull) {
    *error = "the package would be larger than 4 GiB";
    return false;
  }
  *package = std::move(out);
  return true;
}

}  // namespace packer
