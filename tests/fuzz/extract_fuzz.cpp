// Fuzz target: the archive walk with extraction, on a drive kept in memory. The
// input is the archive behind the package header. Every run must end (no hang),
// must not crash, must leave nothing allocated but the lists it records, must
// create nothing outside the working directory (each recorded path lies inside
// it), and a run that reports success must have left only whole files: each
// file it recorded has the CRC-32 and the uncompressed size of one of the
// archive's local headers.
// The person types "pw" at the first password dialogs and answers the overwrite
// prompt with Yes, No and "don't ask" in turn; the disk holds 1 MiB per run.
//
// The mutator works on entries, not on raw bytes: it parses the input into local
// entries (header, name, extra field, stored data, what follows the data) and a
// tail, changes names, flags, sizes, methods, CRCs and data, encrypts, deflates,
// streams, duplicates, drops and reorders entries, and writes the archive back.
// One mutation in eight is libFuzzer's own on the raw bytes, and an input that
// holds no entry is mutated raw too.
#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "archive/extract.h"
#include "core/package_format.h"
#include "core/path_utils.h"
#include "core/setup_state.h"
#include "core/zip_format.h"
#include "fuzz/fuzz_support.h"
#include "packer/zip/package_writer.h"
#include "platform/posix/standin.h"

// libFuzzer's own mutation. Weak: the replay builds (tests/fuzz/replay_main.cpp)
// link this target without libFuzzer and never mutate.
extern "C" __attribute__((weak)) std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                                              std::size_t max_size);

namespace {

using core::g_Setup;

constexpr char kWorkDir[] = "C:\\TEMP\\$Pellmor.Tmp";
constexpr char kWorkPrefix[] = "C:\\TEMP\\$Pellmor.Tmp\\";
constexpr char kWorkTree[] = "TEMP/$Pellmor.Tmp/";  // the working folder's key on the drive, and what is below it

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// --- the run's checks ------------------------------------------------------------

// Anything on the drive but the package, C:\TEMP and the working tree.
void CheckNothingOutsideWorkDir() {
  standin::VisitMemoryTree('C', [](const std::string& key, bool folder) {
    constexpr std::string_view kWorkFolder(kWorkTree, sizeof kWorkTree - 2);  // without the trailing '/'
    bool allowed = folder ? key == "TEMP" || key == kWorkFolder : key == "Setup.exe";
    if (allowed || key.compare(0, sizeof kWorkTree - 1, kWorkTree) == 0) return;
    std::abort();
  });
}

void CheckRecorded(const core::PathList& list) {
  for (std::uint32_t i = 0; i < list.Count; ++i) {
    const char* path = list.Items[i];
    if (std::strncmp(path, kWorkPrefix, sizeof kWorkPrefix - 1) != 0 && std::strcmp(path, kWorkDir) != 0)
      std::abort();
  }
}


// --- the archive model of the mutator ------------------------------------------------

struct Entry {
  std::uint8_t header[30];
  std::string name, extra, data;  // data: the bytes stored behind the extra field
  std::string after;              // data descriptors standing behind the data
};

struct Archive {
  std::vector<Entry> entries;
  std::string tail;  // whatever follows the last entry (directory, end record, anything)
};

bool IsLocalHeader(const std::uint8_t* p) {
  std::uint32_t signature = Le32(p);
  return signature == 0x04034b50u || signature == core::kAltLocalSignature;
}

// Reads local entries as the walk finds them; the data of an entry are as many
// bytes as its compressed size (or what is left).
Archive Parse(const std::uint8_t* data, std::size_t size) {
  Archive archive;
  std::size_t at = 0;
  while (size - at >= 30 && IsLocalHeader(data + at)) {
    Entry e;
    std::memcpy(e.header, data + at, 30);
    std::size_t name = data[at + 26] | (data[at + 27] << 8), extra = data[at + 28] | (data[at + 29] << 8);
    at += 30;
    if (name + extra > size - at) break;
    e.name.assign(reinterpret_cast<const char*>(data + at), name);
    e.extra.assign(reinterpret_cast<const char*>(data + at + name), extra);
    at += name + extra;
    std::size_t stored = Le32(e.header + core::kLhCompressedSize);
    if (stored > size - at) stored = size - at;
    e.data.assign(reinterpret_cast<const char*>(data + at), stored);
    at += stored;
    while (size - at >= 16 && Le32(data + at) == core::kDataDescriptorSignature) {
      e.after.append(reinterpret_cast<const char*>(data + at), 16);
      at += 16;
    }
    archive.entries.push_back(e);
  }
  archive.tail.assign(reinterpret_cast<const char*>(data + at), size - at);
  return archive;
}

std::string Serialize(const Archive& archive) {
  std::string out;
  for (const Entry& e : archive.entries) {
    std::uint8_t header[30];
    std::memcpy(header, e.header, 30);
    PutLe16(header + core::kLhNameLength, static_cast<std::uint32_t>(e.name.size()));
    PutLe16(header + core::kLhExtraLength, static_cast<std::uint32_t>(e.extra.size()));
    out.append(reinterpret_cast<const char*>(header), 30);
    out += e.name + e.extra + e.data + e.after;
  }
  return out + archive.tail;
}

// Traditional ZIP encryption with the password the person types ("pw").
struct Cipher {
  std::uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  static std::uint32_t Crc(std::uint32_t crc, std::uint8_t b) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    return crc;
  }
  void Update(std::uint8_t plain) {
    k0 = Crc(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Crc(k2, static_cast<std::uint8_t>(k1 >> 24));
  }
  std::uint8_t Encrypt(std::uint8_t plain) {
    std::uint32_t t = (k2 | 2) & 0xFFFF;
    std::uint8_t c = plain ^ static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    Update(plain);
    return c;
  }
};

// Raw Deflate at `level` (1..9) with a compressor kept per level: each one is
// some hundred KiB, and allocating it for every mutation cost more than a run.
packer::Bytes Deflate(const packer::Bytes& data, int level) {
  static libdeflate_compressor* compressors[10];
  libdeflate_compressor*& compressor = compressors[level];
  if (!compressor) compressor = libdeflate_alloc_compressor(level);
  packer::Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size()));
  return out;
}

const char* const kNames[] = {
    "setup.inf", "a.txt", "dir/", "dir/a.txt", "dir\\sub\\b.bin", "./", "./a.txt", "a/./b.txt", ".", "a/.",
    "../evil.txt", "a/../../evil.txt", "con", "nul.txt", "COM1", "a:b", "C:x", "/abs", "\\\\srv\\s\\x", "a//b",
    "x ", "x.", "*", "a<b", "deep/er/est/file.txt", ".profile", "dir/a.txt/", "a.txt/x"};

class Mutator {
 public:
  explicit Mutator(unsigned seed) : random_(seed) {}
  unsigned Below(unsigned n) { return n ? static_cast<unsigned>(random_() % n) : 0; }
  bool OneIn(unsigned n) { return Below(n) == 0; }

  std::string MutateBytes(std::string bytes, std::size_t max_size) {
    std::size_t size = bytes.size();
    bytes.resize(max_size < size + 64 ? size + 64 : max_size);
    std::size_t made = LLVMFuzzerMutate(reinterpret_cast<std::uint8_t*>(&bytes[0]), size, bytes.size());
    bytes.resize(made);
    return bytes;
  }

  std::string Name(const Archive& archive) {
    switch (Below(4)) {
      case 0:
        if (!archive.entries.empty()) return archive.entries[Below(archive.entries.size())].name;  // a repeat
        [[fallthrough]];
      case 1:
        return std::string(Below(2) ? 250 : 258, 'n');
      default:
        return kNames[Below(sizeof kNames / sizeof kNames[0])];
    }
  }

  // Mostly short; now and then more than a window (32 KiB), within `limit`.
  std::string Content(std::size_t limit) {
    std::size_t size = OneIn(16) ? Below(70000) : Below(300);
    std::string out(size < limit ? size : limit, '\0');
    bool text = Below(2);
    for (char& c : out) c = static_cast<char>(text ? "ab \n"[Below(4)] : Below(256));
    return out;
  }

  // A sound entry of `name`: stored or deflated, perhaps encrypted, perhaps
  // with a data descriptor behind full sizes or, streamed, behind zero sizes.
  Entry Make(const std::string& name, const std::string& content) {
    Entry e{};
    PutLe32(e.header, 0x04034b50u);
    PutLe16(e.header + 4, 20);
    PutLe16(e.header + core::kLhTime, random_() & 0xFFFF);
    PutLe16(e.header + core::kLhDate, (45 << 9) | (1 << 5) | 1);
    e.name = name;
    packer::Bytes plain(content.begin(), content.end());
    std::uint32_t crc = packer::Crc32(plain);
    bool deflate = Below(2);
    packer::Bytes body = deflate ? Deflate(plain, 1 + static_cast<int>(Below(9))) : plain;  // 10..12 are slow
    std::uint16_t flags = 0;
    if (Below(4) == 0) flags |= core::kFlagDataDescriptor;
    if (Below(4) == 0) {
      flags |= core::kFlagEncrypted;
      Cipher cipher;
      for (char c : std::string("pw")) cipher.Update(static_cast<std::uint8_t>(c));
      packer::Bytes sealed;
      for (int i = 0; i < 11; ++i) sealed.push_back(cipher.Encrypt(static_cast<std::uint8_t>(random_())));
      std::uint8_t check = (flags & core::kFlagDataDescriptor) ? e.header[core::kLhTime + 1] : crc >> 24;
      sealed.push_back(cipher.Encrypt(check));
      for (std::uint8_t b : body) sealed.push_back(cipher.Encrypt(b));
      body = sealed;
    }
    PutLe16(e.header + core::kLhFlags, flags);
    PutLe16(e.header + core::kLhMethod, deflate ? core::kMethodDeflated : core::kMethodStored);
    bool streamed = (flags & core::kFlagDataDescriptor) && Below(2);
    PutLe32(e.header + core::kLhCrc, streamed ? 0 : crc);
    PutLe32(e.header + core::kLhCompressedSize, streamed ? 0 : static_cast<std::uint32_t>(body.size()));
    PutLe32(e.header + core::kLhUncompressedSize, streamed ? 0 : static_cast<std::uint32_t>(plain.size()));
    e.data.assign(body.begin(), body.end());
    if (flags & core::kFlagDataDescriptor) {
      std::uint8_t d[16];
      PutLe32(d, core::kDataDescriptorSignature);
      PutLe32(d + 4, crc);
      PutLe32(d + 8, static_cast<std::uint32_t>(body.size()));
      PutLe32(d + 12, static_cast<std::uint32_t>(plain.size()));
      e.after.assign(reinterpret_cast<const char*>(d), 16);
    }
    return e;
  }

  std::uint32_t SizeLike(std::uint32_t real) {
    switch (Below(6)) {
      case 0: return 0;
      case 1: return 0xFFFFFFFFu;
      case 2: return real + 1;
      case 3: return real - 1;
      case 4: return static_cast<std::uint32_t>(random_());
      default: return real;
    }
  }

  void MutateEntry(Archive* archive, Entry* e, std::size_t max_size) {
    std::uint8_t* h = e->header;
    switch (Below(9)) {
      case 0: e->name = Name(*archive); break;
      case 1: e->name = MutateBytes(e->name, 300); break;
      case 2: PutLe16(h + core::kLhFlags, (h[core::kLhFlags] | (h[core::kLhFlags + 1] << 8)) ^
                                             (Below(3) == 0 ? random_() & 0xFFFF : Below(2) ? 1 : 8)); break;
      case 3: PutLe32(h + core::kLhCompressedSize, SizeLike(static_cast<std::uint32_t>(e->data.size()))); break;
      case 4: PutLe32(h + core::kLhUncompressedSize, SizeLike(Le32(h + core::kLhUncompressedSize))); break;
      case 5: PutLe16(h + core::kLhMethod, Below(3) == 0 ? random_() & 0xFFFF : Below(2) ? 0 : 8); break;
      case 6: PutLe32(h + core::kLhCrc, Below(2) ? 0 : static_cast<std::uint32_t>(random_())); break;
      case 7: {
        e->data = MutateBytes(e->data, max_size / 2 + 1);
        if (Below(2)) PutLe32(h + core::kLhCompressedSize, static_cast<std::uint32_t>(e->data.size()));
        break;
      }
      default: *e = Make(Below(2) ? e->name : Name(*archive), Content(max_size / 4)); break;
    }
  }

  void MutateArchive(Archive* archive, std::size_t max_size) {
    std::vector<Entry>& entries = archive->entries;
    unsigned what = Below(10);
    if (entries.empty() || what < 5) {
      if (!entries.empty() && what < 5) {
        MutateEntry(archive, &entries[Below(entries.size())], max_size);
        return;
      }
      entries.insert(entries.begin() + Below(entries.size() + 1), Make(Name(*archive), Content(max_size / 4)));
      return;
    }
    switch (what) {
      case 5:
        entries.insert(entries.begin() + Below(entries.size() + 1), Make(Name(*archive), Content(max_size / 4)));
        break;
      case 6:
        entries.erase(entries.begin() + Below(entries.size()));
        break;
      case 7: {
        std::size_t a = Below(entries.size()), b = Below(entries.size());
        std::swap(entries[a], entries[b]);
        break;
      }
      case 8:
        entries.insert(entries.begin() + Below(entries.size() + 1), entries[Below(entries.size())]);
        break;
      default: {
        static const char* const kTails[] = {"PK\x01\x02", "PK\x05\x06", "QWJ", "", "junk"};
        archive->tail = kTails[Below(5)];
        if (archive->tail.size() == 4 && archive->tail[3] == 6) archive->tail.append(18, '\0');
        break;
      }
    }
  }

 private:
  std::minstd_rand random_;
};

// After a successful run every recorded file holds what some local header
// declares: its CRC-32 (computed here with libdeflate's) and its size.
void CheckSucceededRunLeftWholeFiles(const std::uint8_t* data, std::size_t size) {
  Archive archive = Parse(data, size);
  static std::string bytes;  // its room is kept from run to run
  for (std::uint32_t i = 0; i < g_Setup.ExtractedFiles.Count; ++i) {
    if (!standin::ReadMemoryFile(g_Setup.ExtractedFiles.Items[i], &bytes)) std::abort();  // recorded, not there
    std::uint32_t crc = static_cast<std::uint32_t>(libdeflate_crc32(0, bytes.data(), bytes.size()));
    bool declared = false;
    for (const Entry& e : archive.entries)
      declared = declared || (Le32(e.header + core::kLhCrc) == crc &&
                              Le32(e.header + core::kLhUncompressedSize) == bytes.size());
    if (!declared) std::abort();
  }
}

std::size_t Store(const std::string& bytes, std::uint8_t* data, std::size_t max_size) {
  if (bytes.size() > max_size) return 0;
  std::memcpy(data, bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  Mutator m(seed);
  Archive archive = Parse(data, size);
  if (m.OneIn(8) || (archive.entries.empty() && m.OneIn(2))) return LLVMFuzzerMutate(data, size, max_size);
  for (unsigned n = 1 + m.Below(3); n > 0; --n) m.MutateArchive(&archive, max_size);
  std::size_t made = Store(Serialize(archive), data, max_size);
  return made ? made : LLVMFuzzerMutate(data, size, max_size);
}

// Entries of the first input up to a point, then entries of the second, with
// the second's tail.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t max_out, unsigned int seed) {
  Mutator m(seed);
  Archive a = Parse(data1, size1), b = Parse(data2, size2);
  Archive mixed;
  mixed.entries.assign(a.entries.begin(), a.entries.begin() + m.Below(a.entries.size() + 1));
  mixed.entries.insert(mixed.entries.end(), b.entries.begin() + m.Below(b.entries.size() + 1), b.entries.end());
  mixed.tail = b.tail;
  return Store(Serialize(mixed), out, max_out);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ResetRun();
  fuzzsupport::WriteDriveFile("Setup.exe", data, size, static_cast<std::size_t>(core::kTextsStart));
  long long heap_before = standin::HeapInUse();
  standin::LimitDiskSpace(1 << 20);
  for (int i = 0; i < 4; ++i) standin::ScriptDialog("DLG_PASS", {standin::Type(101, "pw"), standin::Press(1)});
  standin::ScriptDialog("FileExist", {standin::Press(1)});
  standin::ScriptDialog("FileExist", {standin::Press(2)});
  standin::ScriptDialog("FileExist", {standin::Tick(401), standin::Press(1)});
  std::strcpy(g_Setup.WorkDir, kWorkDir);
  g_Setup.OverwriteMode = 2;
  g_Setup.ArchiveBase = core::kTextsStart;
  g_Setup.PackageFile = CreateFileA("C:\\Setup.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);

  archive::ExtractArchive(nullptr);

  CheckNothingOutsideWorkDir();
  CheckRecorded(g_Setup.ExtractedFiles);
  CheckRecorded(g_Setup.CreatedDirs);
  if (g_Setup.Succeeded) CheckSucceededRunLeftWholeFiles(data, size);
  CloseHandle(g_Setup.PackageFile);
  core::ReleasePaths(&g_Setup.ExtractedFiles);
  core::ReleasePaths(&g_Setup.CreatedDirs);
  if (standin::HeapInUse() != heap_before) std::abort();  // every buffer of the run was released
  fuzzsupport::EndRun();
  return 0;
}
