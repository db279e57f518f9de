// The ZIP64 end of central directory record and its locator (PKWARE APPNOTE
// 4.3.14, 4.3.15), all numbers little-endian. An archive whose entry count does
// not fit in the end record's 16 bits, or whose directory's size or offset not
// in its 32 bits, carries both in front of the end record: the ZIP64 record
// right behind the central directory, the locator right behind it, then the
// end record with the fields that do not fit set to all ones. The installer
// reads none of them (it walks the local headers); ZIP readers and pellmor-pack's
// list, test and extract find the ZIP64 record through the locator.
#pragma once

#include <cstdint>

namespace packer {

constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
// The ZIP64 record without extensible data: 56 bytes, whose size field counts
// the bytes behind its first 12 (signature and the size field itself).
constexpr std::uint32_t kZip64EndSize = 56;
constexpr std::uint32_t kZip64EndLead = 12;
constexpr std::uint32_t kZip64LocatorSize = 20;
// Field offsets in the ZIP64 record.
constexpr std::uint32_t kZip64SizeField = 4;      // u64: bytes behind the first 12
constexpr std::uint32_t kZip64EntriesHere = 24;   // u64: entries on this disk
constexpr std::uint32_t kZip64EntriesTotal = 32;  // u64: entries in the directory
constexpr std::uint32_t kZip64DirectorySize = 40; // u64
constexpr std::uint32_t kZip64DirectoryOffset = 48;  // u64, from the same origin as the end record's
// Field offsets in the locator.
constexpr std::uint32_t kLocatorRecordOffset = 8;  // u64: where the ZIP64 record stands
constexpr std::uint32_t kLocatorDisks = 16;        // u32: total number of disks, 1
// The version needed to read the ZIP64 records.
constexpr std::uint16_t kVersionZip64 = 45;
// The end record's fields that send a reader to the ZIP64 record.
constexpr std::uint16_t kCountInZip64 = 0xFFFF;
constexpr std::uint32_t kFieldInZip64 = 0xFFFFFFFF;

}  // namespace packer
