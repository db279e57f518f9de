// Where the archive's directory stands: pellmor-pack writes ZIP offsets from the
// start of the file, older packages counted them from ArchiveBase, and list and
// test must read both, deciding by where the directory really is.
#include "packer/zip/zip_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "packer/zip/archive_comment.h"
#include "packer/text/open_page.h"
#include "packer/read/package_reader.h"
#include "packer/zip/package_writer.h"
#include "packer/pe/signing.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace packer {
namespace {

ArchiveEntry File(const std::string& name, const std::string& content) {
  ArchiveEntry e;
  e.name = name;
  e.data.assign(content.begin(), content.end());
  return e;
}

PackageFields Fields() {
  PackageFields fields;
  fields.title = "Offsets";
  fields.inf = "><setup.inf";
  return fields;
}

// A package whose archive offsets count from `base`.
Bytes Package(const std::vector<ArchiveEntry>& entries, std::uint32_t base) {
  Bytes package;
  std::string error;
  EXPECT_TRUE(BuildPackage(testenv::FakeStub(), Fields(), BuildArchive(entries, "", 1, base), &package, &error))
      << error;
  return package;
}

class ZipDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellmor-zipdir-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string Write(const Bytes& package) {
    std::string path = dir_ + "/Setup.exe";
    testenv::WriteHostFile(path, package);
    return path;
  }
  EndRecord End(const Bytes& package) {
    EndRecord end;
    EXPECT_TRUE(ReadEndRecord(Write(package), package.size(), 0, static_cast<std::int64_t>(ArchiveBaseOf(Fields())),
                              &end));
    return end;
  }
  ReadResult Test(const Bytes& package) {
    ReadRequest request;
    request.mode = ReadMode::Test;
    request.package_path = Write(package);
    ReadResult result;
    EXPECT_TRUE(ReadPackage(request, &result));
    return result;
  }
  std::string dir_;
};

// The INF, then a folder and nine tiny files in it, ten entries at a time:
// `count` entries in all.
std::vector<ArchiveEntry> ManyEntries(std::size_t count) {
  std::vector<ArchiveEntry> entries = {File("setup.inf", "[Version]")};
  for (std::size_t i = 0; entries.size() < count; ++i) {
    std::string folder = "d" + std::to_string(i / 10) + "/";
    if (i % 10 == 0) entries.push_back(File(folder, ""));
    else entries.push_back(File(folder + "f" + std::to_string(i % 10), std::string(1, static_cast<char>('a' + i % 26))));
  }
  return entries;
}

TEST_F(ZipDirectoryTest, BothOriginsAreFoundWhereTheDirectoryStands) {
  const std::uint32_t base = static_cast<std::uint32_t>(ArchiveBaseOf(Fields()));
  const std::vector<ArchiveEntry> some = {File("setup.inf", "[Version]"), File("a.txt", "a")};
  const std::vector<ArchiveEntry> most_without_zip64 = ManyEntries(65535);
  const std::vector<ArchiveEntry> zip64 = ManyEntries(70000);
  struct Case {
    const char* what;
    const std::vector<ArchiveEntry>& entries;
    std::uint32_t base;
    OffsetOrigin origin;
    bool zip64;  // the counts come from the ZIP64 end record
  };
  const std::vector<ArchiveEntry> none;
  const Case cases[] = {
      {"offsets from the start of the file", some, base, OffsetOrigin::File, false},
      {"offsets from ArchiveBase (an older package)", some, 0, OffsetOrigin::Archive, false},
      {"no entries, offsets from the file", none, base, OffsetOrigin::File, false},
      {"no entries, offsets from ArchiveBase", none, 0, OffsetOrigin::Archive, false},
      {"65535 entries: the end record holds the count", most_without_zip64, base, OffsetOrigin::File, false},
      {"70000 entries, ZIP64 offsets from the start of the file", zip64, base, OffsetOrigin::File, true},
      {"70000 entries, ZIP64 offsets from ArchiveBase", zip64, 0, OffsetOrigin::Archive, true},
  };
  for (const Case& c : cases) {
    Bytes package = Package(c.entries, c.base);
    EndRecord end = End(package);
    EXPECT_EQ(end.origin, c.origin) << c.what;
    EXPECT_EQ(end.entries, c.entries.size()) << c.what;
    EXPECT_EQ(end.zip64, c.zip64) << c.what;
    const std::uint64_t directory_end = c.zip64 ? end.zip64_position : end.position;
    EXPECT_EQ(end.directory_position + static_cast<std::int64_t>(end.directory_size),
              static_cast<std::int64_t>(directory_end)) << c.what;
    if (c.zip64) {
      EXPECT_EQ(end.zip64_position + 56 + 20, end.position) << c.what;
    }
    if (c.entries.empty()) continue;
    ReadResult r = Test(package);
    EXPECT_TRUE(r.problems.empty()) << c.what << ": " << (r.problems.empty() ? "" : r.problems[0]);
    EXPECT_TRUE(r.header.size_check_passed) << c.what;
    EXPECT_EQ(r.entries.size(), c.entries.size()) << c.what;
    EXPECT_EQ(r.end_record_entries, static_cast<long>(c.entries.size())) << c.what;
    EXPECT_EQ(r.central_offset, static_cast<std::int64_t>(r.walk_end)) << c.what;
  }
}

// The archive's end for counts, sizes and offsets around the limits of the end
// record's fields: a field that does not fit is all ones there and the ZIP64
// record (then its locator) stands in front, holding every value whole; the
// others keep theirs.
TEST(ArchiveEndTest, FieldsThatDoNotFitGoToTheZip64Record) {
  auto le = [](const Bytes& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | b[at + static_cast<std::size_t>(k)];
    return v;
  };
  struct Case {
    std::uint64_t entries, size, offset;
    bool zip64;
    std::uint64_t classic_entries, classic_size, classic_offset;  // the end record's fields
  };
  const std::uint64_t k4G = 0x100000000ull;
  const Case cases[] = {
      {0, 0, 0, false, 0, 0, 0},
      {65535, 3000000, 0xFFFFFFFE, false, 65535, 3000000, 0xFFFFFFFE},
      {65536, 3000000, 90000, true, 0xFFFF, 3000000, 90000},
      {100000, 5000000, 2000000000, true, 0xFFFF, 5000000, 2000000000},
      {10, 0xFFFFFFFF, 90000, true, 10, 0xFFFFFFFF, 90000},
      {10, 500, 0xFFFFFFFF, true, 10, 500, 0xFFFFFFFF},
      {10, 500, 5 * k4G, true, 10, 500, 0xFFFFFFFF},
      {70000, k4G + 7, 6 * k4G, true, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + " entries, " + std::to_string(c.size) + " bytes at " +
                 std::to_string(c.offset));
    Bytes out;
    PutArchiveEnd(&out, c.entries, c.size, c.offset, "note");
    ASSERT_EQ(out.size(), (c.zip64 ? 56u + 20u : 0u) + 22u + 4u);
    const std::size_t record = out.size() - 26;
    EXPECT_EQ(le(out, record, 4), 0x06054b50u);
    EXPECT_EQ(le(out, record + 8, 2), c.classic_entries);
    EXPECT_EQ(le(out, record + 10, 2), c.classic_entries);
    EXPECT_EQ(le(out, record + 12, 4), c.classic_size);
    EXPECT_EQ(le(out, record + 16, 4), c.classic_offset);
    EXPECT_EQ(le(out, record + 20, 2), 4u);
    if (!c.zip64) continue;
    EXPECT_EQ(le(out, 0, 4), 0x06064b50u);
    EXPECT_EQ(le(out, 4, 8), 44u) << "the record's size behind its first 12 bytes";
    EXPECT_EQ(le(out, 14, 2), 45u) << "version needed";
    EXPECT_EQ(le(out, 24, 8), c.entries);
    EXPECT_EQ(le(out, 32, 8), c.entries);
    EXPECT_EQ(le(out, 40, 8), c.size);
    EXPECT_EQ(le(out, 48, 8), c.offset);
    EXPECT_EQ(le(out, 56, 4), 0x07064b50u);
    EXPECT_EQ(le(out, 56 + 8, 8), c.offset + c.size) << "the ZIP64 record stands right behind the directory";
    EXPECT_EQ(le(out, 56 + 16, 4), 1u);
  }
}

// In an older package the recorded offset, taken from the start of the file,
// may land inside an entry's data, on bytes that happen to spell a directory
// signature (a stored ZIP file, say): the directory's size decides.
TEST_F(ZipDirectoryTest, ASignatureInsideTheDataDoesNotMislead) {
  const std::uint32_t base = static_cast<std::uint32_t>(ArchiveBaseOf(Fields()));
  std::string data(40000, 'z');
  // The directory of the archive below begins at archive offset 30 + 8 (the name)
  // + 40000; the same number taken as a file offset is archive offset that minus
  // `base`, which lies in the data (they begin at archive offset 30 + 8) at:
  std::size_t at = data.size() - base;
  data.replace(at, 4, "PK\x01\x02");
  EndRecord end = End(Package({File("data.bin", data)}, 0));
  EXPECT_EQ(end.origin, OffsetOrigin::Archive);
}

TEST_F(ZipDirectoryTest, AnOffsetPointingAtNoDirectoryIsAProblem) {
  Bytes package = Package({File("setup.inf", "[Version]")}, static_cast<std::uint32_t>(ArchiveBaseOf(Fields())));
  package[package.size() - 22 + 16] ^= 0x40;  // the directory offset of the end record
  EXPECT_EQ(End(package).origin, OffsetOrigin::Unknown);
  ReadResult r = Test(package);
  ASSERT_FALSE(r.problems.empty());
  EXPECT_NE(r.problems[0].find("the archive's directory lists 1 entries at offset"), std::string::npos)
      << r.problems[0];
}

TEST_F(ZipDirectoryTest, TheCommentIsRead) {
  Bytes package;
  std::string error;
  ASSERT_TRUE(BuildPackage(testenv::FakeStub(), Fields(), BuildArchive({File("setup.inf", "x")}, "a comment"),
                           &package, &error));
  EXPECT_EQ(End(package).comment, "a comment");
  package.push_back('!');
  EndRecord end;
  EXPECT_FALSE(ReadEndRecord(Write(package), package.size(), 0, 0, &end)) << "the record must end the file";
}

TEST_F(ZipDirectoryTest, TheCommentRecordsTheCodePage) {
  EXPECT_EQ(ArchiveComment(Page("cp1250")), "Pellmor package, code page 1250");
  EXPECT_EQ(ArchiveComment(Page("utf8")), "Pellmor package, code page UTF-8");
  const std::pair<const char*, const char*> comments[] = {
      {"Pellmor package, code page 932", "932"},
      {"Pellmor package, code page UTF-8; signed", "UTF-8"},
      {"Pellmor package, code page 1251\r\n", "1251"},
      {"Pellmor package, code page 1252     ", "1252"},  // blanks that align a signed package
      {"made by another tool", ""},
      {"", ""},
  };
  for (const auto& [comment, page] : comments) EXPECT_EQ(CodePageOfComment(comment), page) << comment;
  Bytes package;
  std::string error;
  ASSERT_TRUE(BuildPackage(testenv::FakeStub(), Fields(),
                           BuildArchive({File("setup.inf", "x")}, ArchiveComment(Page("1253"))), &package, &error));
  EXPECT_EQ(RecordedCodePage(Write(package)), "1253");
  EXPECT_EQ(RecordedCodePage(dir_ + "/missing.exe"), "");
  // Aligned for signing, the comment grows by blanks; it still records the page.
  for (int extra = 0; extra < 8; ++extra) {
    Bytes aligned = package;
    aligned.insert(aligned.end() - 22 - 31, static_cast<std::size_t>(extra), 0);  // in front of the end record
    AlignForSigning(&aligned);
    EXPECT_EQ(aligned.size() % 8, 0u) << extra;
    EXPECT_EQ(RecordedCodePage(Write(aligned)), "1253") << extra;
  }
}

}  // namespace
}  // namespace packer
