// The package section: the package's resources in a PE section of its own
// that begins at the stub size. Checked on every stub of the Windows builds
// that is built (CI builds them before the host tests), with the resources of
// its companion (NAME.rsrc; the stub itself has none): the stub's own bytes
// stay, the header stays at the stub size, the resources read back in full,
// and the file has no byte that Authenticode would leave unhashed.
#include "packer/pe/package_section.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "packer/pe/package_face.h"
#include "packer/pe/pe_layout.h"
#include "packer/pe/version_info.h"
#include "support/packages.h"

namespace packer {
namespace {

struct Stub {
  std::string what;
  Bytes bytes;
  Bytes companion;  // the resource-only DLL beside it
};

// Every stub variant of both builds that is built, with its companion.
std::vector<Stub> BuiltStubs() {
  std::vector<Stub> stubs;
  for (const char* arch : {"win32", "win64"})
    for (const char* name : {"pellmor-stub", "pellmor-stub-admin", "pellmor-stub-utf8", "pellmor-stub-admin-utf8"}) {
      Bytes bytes = testenv::ReadBuiltStub(arch, std::string(name) + ".exe");
      if (!bytes.empty())
        stubs.push_back({std::string(arch) + "/" + name, bytes, testenv::ReadBuiltStub(arch, std::string(name) + ".rsrc")});
    }
  return stubs;
}

// PNG images of `bytes` bytes each: a real signature and header, then filler;
// nothing here decodes them.
std::vector<IconImage> PngIcon(const std::vector<std::pair<unsigned, std::size_t>>& sizes) {
  std::vector<IconImage> icon;
  for (const auto& [side, bytes] : sizes) {
    IconImage png;
    png.width = png.height = side;
    png.bit_count = 32;
    png.png = true;
    png.data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                0, 0, static_cast<std::uint8_t>(side >> 8), static_cast<std::uint8_t>(side), 0, 0,
                static_cast<std::uint8_t>(side >> 8), static_cast<std::uint8_t>(side), 8, 6, 0, 0, 0};
    png.data.resize(bytes, static_cast<std::uint8_t>(side));
    icon.push_back(png);
  }
  return icon;
}

// An application icon as current tools write it: 110 KB, most of it the
// 256x256 image.
std::vector<IconImage> LargeIcon() { return PngIcon({{256, 95003}, {48, 9640}, {32, 4264}, {16, 1128}}); }

Bytes FullVersion() { return VersionResource(testenv::FullVersionInfo(), "Setup.exe"); }

PackageFields Texts() {
  PackageFields f;
  f.title = "Example";
  f.inf = "><setup.inf";
  f.info = "An info line";
  f.welcome = std::string(1001, 'w');  // odd lengths: the tree still lands on its boundary
  f.licence = std::string(2999, 'l');
  f.extra = {'P', 'M', 'X', 'R', 1, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // an extension record stays first
  return f;
}

// [from, to) file ranges that Windows' Authenticode hashes, in its order: the
// headers, each section's raw data sorted by file offset, then the bytes from
// the sum of those sizes to the certificate table (or the end of the file).
std::vector<std::pair<std::uint64_t, std::uint64_t>> AuthenticodeRanges(const Bytes& file) {
  PeLayout l;
  std::string error;
  EXPECT_TRUE(ParsePeLayout(file, true, &l, &error)) << error;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {{0, l.headers_size}};
  std::vector<PeSection> sections = l.sections;
  std::sort(sections.begin(), sections.end(),
            [](const PeSection& a, const PeSection& b) { return a.raw_offset < b.raw_offset; });
  std::uint64_t hashed = l.headers_size;
  for (const PeSection& s : sections)
    if (s.raw_size) {
      ranges.push_back({s.raw_offset, static_cast<std::uint64_t>(s.raw_offset) + s.raw_size});
      hashed += s.raw_size;
    }
  std::uint64_t table = PeGet32(file, l.DirectoryOffset(kSecurityDirectory));
  std::uint64_t end = table ? table : file.size();
  if (end > hashed) ranges.push_back({hashed, end});
  return ranges;
}

TEST(PackageSectionTest, EveryStubTakesALargeIconAndFullVersionInformation) {
  std::vector<Stub> stubs = BuiltStubs();
  if (stubs.empty()) GTEST_SKIP() << "no stub is built (cmake --preset win32 / win64)";
  for (const Stub& stub : stubs) {
    const std::string& what = stub.what;
    std::vector<Resource> resources, before;
    std::string error;
    // The stub has no resources of its own: its companion holds them.
    PeLayout bare;
    ASSERT_TRUE(ParsePeLayout(stub.bytes, true, &bare, &error)) << what << ": " << error;
    EXPECT_EQ(PeGet32(stub.bytes, bare.DirectoryOffset(kResourceDirectory)), 0u) << what << " has resources";
    EXPECT_FALSE(ReadResources(stub.bytes, &before, &error)) << what;
    ASSERT_TRUE(ReadResources(stub.companion, &before, &error)) << what << ".rsrc: " << error;
    ASSERT_TRUE(FaceResources(stub.companion, LargeIcon(), FullVersion(), &resources, &error)) << what << ": " << error;
    Bytes image = stub.bytes;
    PackageFields fields = Texts();
    ASSERT_TRUE(AddPackageSection(&image, &fields, resources, &error)) << what << ": " << error;
    ASSERT_EQ(image.size(), kStubSize) << what;
    ArchiveEntry inf;
    inf.name = "setup.inf";
    inf.data = {'x'};
    Bytes package;
    ASSERT_TRUE(BuildPackage(image, fields, BuildArchive({inf}), &package, &error)) << error;

    // The header at the stub size; the extension record first in the extra
    // data; the archive on the file alignment, where the section ends.
    EXPECT_EQ(std::string(package.begin() + kStubSize, package.begin() + kStubSize + 3), "KZB") << what;
    const std::uint64_t archive_base = ArchiveBaseOf(fields);
    const std::uint64_t extra_at = archive_base - fields.extra.size();
    EXPECT_EQ(std::string(package.begin() + extra_at, package.begin() + extra_at + 4), "PMXR") << what;
    EXPECT_EQ(std::string(package.begin() + archive_base, package.begin() + archive_base + 2), "PK") << what;
    PeLayout l;
    ASSERT_TRUE(ParsePeLayout(package, true, &l, &error)) << error;
    EXPECT_EQ(archive_base % l.file_alignment, 0u) << what;
    const PeSection& section = l.sections.back();
    EXPECT_EQ(section.raw_offset, kStubSize) << what;
    EXPECT_EQ(section.raw_offset + section.raw_size, archive_base) << what;
    EXPECT_EQ(section.name, ".rsrc") << what;
    std::uint32_t tree = PeGet32(package, l.DirectoryOffset(kResourceDirectory));
    EXPECT_GE(tree - section.rva + kStubSize, extra_at + 16) << what << ": the tree follows the record";
    EXPECT_EQ((tree - section.rva) % kResourceAlignment, 0u) << what;
    EXPECT_EQ(PeGet32(package, l.ImageSizeOffset()),
              (section.rva + section.virtual_size + l.section_alignment - 1) / l.section_alignment *
                  l.section_alignment)
        << what;
    for (const PeSection& s : l.sections) {
      if (&s == &section) continue;
      EXPECT_LE(static_cast<std::uint64_t>(s.rva) + std::max(s.virtual_size, s.raw_size), section.rva)
          << what << ": " << s.name << " reaches into the package section's memory";
    }

    // The stub's own bytes are all still there: its sections and headers, but
    // for the fields the section changes.
    PeLayout old;
    ASSERT_TRUE(ParsePeLayout(stub.bytes, true, &old, &error)) << error;
    for (const PeSection& s : old.sections) {
      if (!s.raw_size) continue;
      EXPECT_TRUE(std::equal(stub.bytes.begin() + s.raw_offset, stub.bytes.begin() + s.raw_offset + s.raw_size,
                             package.begin() + s.raw_offset))
          << what << ": " << s.name << " changed";
    }
    EXPECT_TRUE(std::equal(stub.bytes.begin(), stub.bytes.begin() + 0x3C, package.begin())) << what;

    // No byte up to the end lies outside what Authenticode hashes, and none is
    // hashed twice: the ranges follow one another from 0 to the end.
    std::uint64_t covered = 0;
    for (const auto& [from, to] : AuthenticodeRanges(package)) {
      EXPECT_EQ(from, covered) << what << ": bytes " << covered << " to " << from << " are not hashed";
      covered = std::max(covered, to);
    }
    EXPECT_EQ(covered, package.size()) << what;

    // Read back from the package: every image, the version, and the
    // companion's other resources (dialogs, manifest) as they were.
    PackageFace face = ReadPackageFace(package);
    ASSERT_TRUE(face.readable) << what;
    EXPECT_EQ(DescribeIcon(face.icon), "256x256, 48x48, 32x32, 16x16 (32-bit)") << what;
    EXPECT_EQ(face.file_version, "12.34.56.78") << what;
    std::vector<Resource> after;
    ASSERT_TRUE(ReadResources(package, &after, &error)) << what << ": " << error;
    std::size_t kept = 0;
    for (const Resource& r : before) {
      if (!r.type.named && (r.type.id == kResourceIcon || r.type.id == kResourceGroupIcon ||
                            r.type.id == kResourceVersion))
        continue;
      for (const Resource& a : after)
        if (a.type.named == r.type.named && a.type.id == r.type.id && a.type.name == r.type.name &&
            a.name.named == r.name.named && a.name.id == r.name.id && a.name.name == r.name.name &&
            a.language == r.language && a.data == r.data)
          ++kept;
      ASSERT_GT(kept, 0u) << what;
    }
    std::size_t images = 0;
    for (const Resource& r : after)
      if (!r.type.named && r.type.id == kResourceIcon) {
        ++images;
        EXPECT_TRUE(r.data == LargeIcon()[r.name.id - 1].data) << what << ": image " << r.name.id;
      }
    EXPECT_EQ(images, 4u) << what;
    std::cout << what << ": section at " << kStubSize << ", " << section.raw_size << " bytes, RVA 0x" << std::hex
              << section.rva << std::dec << "; tree at " << tree - section.rva + kStubSize << ", archive at "
              << archive_base << "\n";
  }
}

// A stub whose layout the section cannot take is refused, and left as it was.
TEST(PackageSectionTest, AStubThatCannotTakeTheSectionIsRefused) {
  Bytes stub = testenv::ReadBuiltStub("win32", "pellmor-stub.exe");
  if (stub.empty()) GTEST_SKIP() << "build/win32/pellmor-stub.exe is not built";
  PeLayout l;
  std::string error;
  ASSERT_TRUE(ParsePeLayout(stub, true, &l, &error)) << error;
  const PeSection* first = nullptr;
  for (const PeSection& s : l.sections)
    if (s.raw_size && (!first || s.raw_offset < first->raw_offset)) first = &s;
  ASSERT_NE(first, nullptr);
  ASSERT_GT(first->raw_size, l.section_alignment + l.file_alignment) << "the first section is too small to cut";
  std::size_t table_end = l.SectionTable() + l.sections.size() * kSectionHeaderSize;
  struct Case {
    const char* what;
    std::function<void(Bytes*)> damage;
    const char* said;
  };
  const Case cases[] = {
      {"no PE program", [](Bytes* b) { *b = {'M', 'Z', ' ', 's', 't', 'u', 'b'}; },
       "no Windows program this packer can change"},
      {"a signed stub", [&](Bytes* b) { PeSet32(b, l.DirectoryOffset(kSecurityDirectory) + 4, 0x10); },
       "the stub is signed"},
      // The first section cut to one file alignment unit of data and of
      // memory: the bytes from there to the next section lie outside both.
      {"a gap after a section larger than the memory it takes",
       [&](Bytes* b) {
         PeSet32(b, first->header + 8, l.file_alignment);
         PeSet32(b, first->header + 16, l.file_alignment);
       },
       "bytes after the end of"},
      {"a first section that does not follow the headers", [&](Bytes* b) { PeSet32(b, l.optional + 60, 0x200); },
       "not where its headers end"},
      {"data where the new section header would go", [&](Bytes* b) { (*b)[table_end + 5] = 1; },
       "hold data behind the section table"},
      {"a file alignment that does not divide the stub size", [&](Bytes* b) { PeSet32(b, l.optional + 36, 0x1000); },
       "does not divide 34304"},
      {"a stub larger than the stub size", [](Bytes* b) { b->resize(kStubSize + 1); }, "more than 34304"},
  };
  for (const Case& c : cases) {
    Bytes damaged = stub;
    c.damage(&damaged);
    error.clear();
    Bytes image = damaged;
    PackageFields fields = Texts();
    std::vector<Resource> resources = {Resource()};
    EXPECT_FALSE(AddPackageSection(&image, &fields, resources, &error)) << c.what;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(image, damaged) << c.what;
    EXPECT_EQ(fields.extra, Texts().extra) << c.what;
  }
}

// The tree as written reads back to the same resources, names and languages
// included, wherever it stands.
TEST(PackageSectionTest, ResourcesSurviveTheirMoveUnchanged) {
  Bytes stub = testenv::ReadBuiltStub("win32", "pellmor-stub-admin-utf8.exe");
  if (stub.empty()) GTEST_SKIP() << "build/win32/pellmor-stub-admin-utf8.exe is not built";
  std::vector<Resource> resources;
  std::string error;
  ASSERT_TRUE(ReadResources(testenv::ReadBuiltStub("win32", "pellmor-stub-admin-utf8.rsrc"), &resources, &error)) << error;
  ASSERT_FALSE(resources.empty());
  Bytes image = stub;
  PackageFields fields = Texts();
  ASSERT_TRUE(AddPackageSection(&image, &fields, resources, &error)) << error;
  Bytes package;
  ASSERT_TRUE(BuildPackageHead(image, fields, &package, &error)) << error;
  std::vector<Resource> again;
  ASSERT_TRUE(ReadResources(package, &again, &error)) << error;
  ASSERT_EQ(again.size(), resources.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].type.id, resources[i].type.id);
    EXPECT_EQ(again[i].name.name, resources[i].name.name);  // "DLG_MAIN" and the other named dialogs
    EXPECT_EQ(again[i].language, resources[i].language);
    EXPECT_EQ(again[i].codepage, resources[i].codepage);
    EXPECT_EQ(again[i].data, resources[i].data);
  }
  // Without the section's bytes the tree cannot be read.
  package.resize(kStubSize + 100);
  EXPECT_FALSE(ReadResources(package, &again, &error));
}

// The checksum fed in pieces of any length equals the one of the whole file
// summed word by word, the field left out.
TEST(PeCheckSumTest, PiecesOfAnyLengthGiveTheWholeFilesSum) {
  std::mt19937 random(7);
  for (std::size_t size : {0u, 1u, 2u, 3u, 0x101u, 70001u}) {
    Bytes file(size);
    for (auto& b : file) b = static_cast<std::uint8_t>(random());
    for (std::uint64_t field : {std::uint64_t{0}, std::uint64_t{0xD8}, std::uint64_t{1000000}}) {
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < size; i += 2) {
        std::uint32_t word = (i >= field && i < field + 4 ? 0 : file[i]) |
                             (i + 1 < size && !(i + 1 >= field && i + 1 < field + 4) ? file[i + 1] << 8 : 0);
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
      }
      std::uint32_t expected = static_cast<std::uint32_t>(((sum & 0xFFFF) + (sum >> 16)) + size);
      for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, size + 1}) {
        PeCheckSum checksum(field);
        for (std::size_t at = 0; at < size; at += piece) checksum.Add(file.data() + at, std::min(piece, size - at));
        EXPECT_EQ(checksum.Value(), expected) << size << " bytes in pieces of " << piece << ", field " << field;
      }
    }
  }
}

}  // namespace
}  // namespace packer
