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

TEST_F(ZipDirectoryTest, BothOriginsAreFoundWhereTheDirectoryStands) {
  const std::uint32_t base = static_cast<std::uint32_t>(ArchiveBaseOf(Fields()));
  const std::vector<ArchiveEntry> some = {File("setup.inf", "[Version]"), File("a.txt", "a")};
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::uint32_t base;
    OffsetOrigin origin;
  };
  const Case cases[] = {
      {"offsets from the start of the file", some, base, OffsetOrigin::File},
      {"offsets from ArchiveBase (an older package)", some, 0, OffsetOrigin::Archive},
      {"no entries, offsets from the file", {}, base, OffsetOrigin::File},
      {"no entries, offsets from ArchiveBase", {}, 0, OffsetOrigin::Archive},
  };
  for (const Case& c : cases) {
    Bytes package = Package(c.entries, c.base);
    EndRecord end = End(package);
    EXPECT_EQ(end.origin, c.origin) << c.what;
    EXPECT_EQ(end.entries, c.entries.size()) << c.what;
    EXPECT_EQ(end.directory_position + end.directory_size, static_cast<std::int64_t>(end.position)) << c.what;
    if (c.entries.empty()) continue;
    ReadResult r = Test(package);
    EXPECT_TRUE(r.problems.empty()) << c.what << ": " << (r.problems.empty() ? "" : r.problems[0]);
    EXPECT_EQ(r.central_offset, static_cast<std::int64_t>(r.walk_end)) << c.what;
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
