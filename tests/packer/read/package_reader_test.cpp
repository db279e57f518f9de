// list, test and extract read packages with the installer's own code: these
// packages are made with the package writer, many of them damaged on purpose,
// and the verdict must be the installer's.
#include "packer/read/package_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "packer/base/exit_codes.h"
#include "packer/zip/package_writer.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace packer {
namespace {

// The bytes of `s`, embedded NULs included.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Level 0 is written stored and a higher level is deflated, which the 'stored' cases and the
// method 8 check rely on.
ArchiveEntry File(const std::string& name, const std::string& content, int level = 0) {
  ArchiveEntry e;
  e.name = name;
  e.data = Text(content);
  e.level = level;
  return e;
}

class PackageReaderTest : public ::testing::Test {
 protected:
  // A fresh directory per test; TearDown removes it along with everything extracted into it.
  void SetUp() override {
    char pattern[] = "/tmp/pellmor-reader-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Every package goes to the same path, so each call replaces the one before.
  std::string Write(const Bytes& package) {
    std::string path = dir_ + "/Setup.exe";
    testenv::WriteHostFile(path, package);
    return path;
  }

  // ReadPackage is expected to return true even for damaged packages, because the verdict is in
  // status, problems and the entry results. An empty password means none was given, as the 'not
  // checked' count below shows.
  ReadResult Read(ReadMode mode, const Bytes& package, const std::string& password = "") {
    ReadRequest request;
    request.mode = mode;
    request.package_path = Write(package);
    request.password = password;
    request.extract_dir = dir_ + "/out";
    ReadResult result;
    EXPECT_TRUE(ReadPackage(request, &result));
    return result;
  }

  // The INF field names setup.inf unless told otherwise, so most packages here begin with a
  // setup.inf entry.
  static Bytes Package(const std::vector<ArchiveEntry>& entries, const std::string& inf = "><setup.inf") {
    PackageFields fields;
    fields.title = "Title";
    fields.inf = inf;
    fields.info = "info";
    fields.welcome = "Welcome\r\n";
    return testenv::MakePackage(fields, entries);
  }

  // Joined with newlines for substring checks and failure messages.
  static std::string AllProblems(const ReadResult& r) {
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    return all;
  }

  std::string dir_;
};

TEST_F(PackageReaderTest, ASoundPackageTestsAndExtractsWhole) {
  // A top-level INF, a folder entry with no data, a 100000-byte file at level 9 and a small one at
  // level 1.
  std::vector<ArchiveEntry> entries = {File("setup.inf", "[Version]\r\n"), File("docs/", ""),
                                       File("docs/big.txt", std::string(100000, 'x'), 9),
                                       File("docs/small.txt", "small", 1)};
  // A DOS time packs hours << 11, minutes << 5 and seconds / 2, so 15 stands for 30 seconds and
  // the whole is 20480 + 640 + 15 = 21135.
  entries[2].dos_time = (10 << 11) | (20 << 5) | 15;  // 10:20:30
  ReadResult test = Read(ReadMode::Test, Package(entries));
  EXPECT_TRUE(test.problems.empty()) << AllProblems(test);
  ASSERT_EQ(test.entries.size(), 4u);
  // Level 9 gives method 8, Deflate.
  EXPECT_EQ(test.entries[2].entry.method, 8);
  EXPECT_EQ(test.header.title, "Title");
  EXPECT_EQ(test.header.welcome, "Welcome\r\n") << "texts come back unscrambled";
  EXPECT_TRUE(test.header.size_check_passed);

  ReadResult extract = Read(ReadMode::Extract, Package(entries));
  EXPECT_TRUE(extract.problems.empty()) << AllProblems(extract);
  // Folders are listed with a trailing '/'.
  EXPECT_EQ(testenv::ListTree(dir_ + "/out"),
            (std::vector<std::string>{"docs/", "docs/big.txt", "docs/small.txt", "setup.inf"}));
  EXPECT_EQ(testenv::ReadHostFile(dir_ + "/out/docs/big.txt"), std::string(100000, 'x'));
  struct stat info;
  ASSERT_EQ(stat((dir_ + "/out/docs/big.txt").c_str(), &info), 0);
  struct tm utc;
  time_t when = info.st_mtime;
  gmtime_r(&when, &utc);
  // Only the time of day is compared: 10:20:30 is 37230 seconds, which the mtime must show in UTC.
  EXPECT_EQ(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec, 10 * 3600 + 20 * 60 + 30) << "read as UTC";
}

TEST_F(PackageReaderTest, DamagedEntriesGetTheInstallersVerdict) {
  struct Case {
    const char* what;
    ArchiveEntry entry;
    EntryStatus status;
    const char* message;
  };
  // Each damaged entry is a sound one with one field overridden; raw_data replaces the bytes
  // written as its data.
  ArchiveEntry bad_crc = File("b.txt", "some data", 6);
  bad_crc.crc = 0x12345678;
  ArchiveEntry bad_method = File("b.txt", "some data");
  bad_method.method = 12;
  ArchiveEntry bad_stream = File("b.txt", "some data", 6);
  bad_stream.raw_data = Bytes{0xff, 0xff, 0xff};  // block type 3: invalid
  ArchiveEntry cut_stream = File("b.txt", std::string(5000, 'y'), 6);
  // The deflated stream of 5004 bytes is cut to half its length, so it ends before its final
  // block.
  cut_stream.raw_data = Deflate(Text(std::string(5000, 'y') + "tail"), 6);
  cut_stream.raw_data->resize(cut_stream.raw_data->size() / 2);
  // 100000 bytes whose stream breaks before anything is written, with the CRC
  // of nothing (0): only the decoder's verdict and the size tell.
  ArchiveEntry empty_crc = File("b.txt", std::string(100000, 'z'), 6);
  empty_crc.raw_data = Deflate(empty_crc.data, 6);
  empty_crc.raw_data->resize(8);
  empty_crc.crc = 0;
  ArchiveEntry reserved_empty = File("b.txt", "", 6);
  reserved_empty.raw_data = Bytes{0x07};  // a final block of the reserved type 3
  ArchiveEntry longer = File("b.txt", "some data", 6);
  // The data come to 9 bytes, but the header claims 10.
  longer.uncompressed_size = 10;
  ArchiveEntry stored_shorter = File("b.txt", "some data");
  // Stored data of 9 bytes against a header size of 4.
  stored_shorter.uncompressed_size = 4;
  const Case cases[] = {
      {"CRC differs", bad_crc, EntryStatus::BadData, "the CRC-32 does not match 12345678"},
      {"unknown method", bad_method, EntryStatus::UnknownMethod, "compression method 12"},
      {"invalid deflate block", bad_stream, EntryStatus::DecodeError, "the Deflate data are damaged: a reserved"},
      {"deflate stream cut short", cut_stream, EntryStatus::DecodeError, "runs on past the entry's data"},
      {"stream broken before any output, CRC 0", empty_crc, EntryStatus::DecodeError,
       "runs on past the entry's data (the installer stops with \"Error extracting file(s).\")"},
      {"reserved block in an empty entry", reserved_empty, EntryStatus::DecodeError, "damaged"},
      {"deflated data shorter than the header says", longer, EntryStatus::SizeDiffers,
       "they come to 9 bytes, the header says 10 (the installer stops with \"Error extracting file(s).\")"},
      {"stored data longer than the header says", stored_shorter, EntryStatus::SizeDiffers,
       "they come to 9 bytes, the header says 4"},
  };
  // Each damaged entry sits between two sound ones. The third entry must still be read and be Ok,
  // any damage makes the package kExitDamaged, and the message names b.txt.
  for (const Case& c : cases) {
    ReadResult r = Read(ReadMode::Test, Package({File("setup.inf", "x"), c.entry, File("c.txt", "after")}));
    ASSERT_EQ(r.entries.size(), 3u) << c.what << ": the walk goes on by the stored sizes";
    EXPECT_EQ(r.entries[1].status, c.status) << c.what;
    EXPECT_EQ(r.entries[2].status, EntryStatus::Ok) << c.what;
    EXPECT_EQ(r.status, kExitDamaged) << c.what;
    EXPECT_NE(AllProblems(r).find(c.message), std::string::npos) << c.what << ": " << AllProblems(r);
    EXPECT_NE(AllProblems(r).find("\"b.txt\""), std::string::npos) << c.what;
  }
}

TEST_F(PackageReaderTest, NamesTheInstallerRefusesStopTheWalkAndWriteNothingOutside) {
  // The names use a parent step, a drive, a root, a UNC prefix, an empty component, device names,
  // a stream colon, an escape through a subfolder, and a 258-byte name.
  const std::string names[] = {"../evil.txt", "C:/evil.txt", "/evil.txt", "\\\\server\\share\\x", "a//b",
                               "CON",         "nul.txt",     "x:stream",  "sub/../../evil.txt", std::string(258, 'n')};
  for (const std::string& name : names) {
    // The output folder is cleared before each run, so the listing reflects this name alone.
    std::system(("rm -rf '" + dir_ + "/out'").c_str());
    ReadResult r = Read(ReadMode::Extract, Package({File("setup.inf", "x"), File(name, "evil"), File("z.txt", "z")}));
    EXPECT_EQ(r.walk_error, "Invalid filename.") << name;
    EXPECT_EQ(r.entries.size(), 1u) << name << ": the walk stops at the refused name";
    EXPECT_EQ(r.status, kExitDamaged) << name;
    // Only setup.inf, read before the refused entry, is written, and nothing reaches
    // dir_/evil.txt.
    EXPECT_EQ(testenv::ListTree(dir_ + "/out"), std::vector<std::string>{"setup.inf"}) << name;
    EXPECT_FALSE(testenv::HostExists(dir_ + "/evil.txt")) << name;
  }
}

// A refused name is told as the entry says it is written: UTF-8 when its flag
// bit 11 is set, whatever the package's code page.
TEST_F(PackageReaderTest, ARefusedUtf8NameIsToldInUtf8) {
  ArchiveEntry refused = File("\xd0\x96\xd1\x83\xd0\xba/../../evil.txt", "evil");  // "Жук/../../evil.txt"
  refused.utf8_name = true;
  ReadResult r = Read(ReadMode::Test, Package({File("setup.inf", "x"), refused}));
  EXPECT_EQ(r.walk_error, "Invalid filename.");
  // The refused name is quoted in parentheses in its UTF-8 bytes.
  EXPECT_NE(AllProblems(r).find("(\"\xd0\x96\xd1\x83\xd0\xba/../../evil.txt\")"), std::string::npos) << AllProblems(r);
}

TEST_F(PackageReaderTest, ANameIsReadUpToItsFirstNul) {
  // The stored name is 11 bytes long, with a NUL at byte 6, and the file is extracted under the
  // six bytes before it.
  ReadResult r = Read(ReadMode::Extract, Package({File("setup.inf", "x"), File(std::string("ok.txt\0junk", 11), "ok")}));
  EXPECT_TRUE(r.problems.empty()) << AllProblems(r);
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[1].entry.name, "ok.txt");
  EXPECT_EQ(testenv::ReadHostFile(dir_ + "/out/ok.txt"), "ok");
}

// The installer stops at an entry whose sizes only a data descriptor gives, before
// writing any of it; so do list, test and extract, naming the entry.
TEST_F(PackageReaderTest, SizesLeftToADescriptorEndTheWalkAtThatEntry) {
  ArchiveEntry streamed = File("b.txt", "streamed data", 6);
  streamed.data_descriptor = true;
  // The local header's sizes are zero, so only the descriptor holds them.
  streamed.descriptor_zero_sizes = true;
  // List stops at the entry too, not only Test and Extract.
  for (ReadMode mode : {ReadMode::List, ReadMode::Test, ReadMode::Extract}) {
    std::system(("rm -rf '" + dir_ + "/out'").c_str());
    ReadResult r = Read(mode, Package({File("setup.inf", "x"), streamed, File("c.txt", "c")}));
    EXPECT_EQ(r.status, kExitDamaged);
    EXPECT_EQ(r.walk_error, "Error extracting file(s).");
    EXPECT_EQ(r.entries.size(), 1u);
    EXPECT_NE(AllProblems(r).find("(\"b.txt\") leaves its sizes to a data descriptor"), std::string::npos)
        << AllProblems(r);
    if (mode == ReadMode::Extract) {
      EXPECT_EQ(testenv::ListTree(dir_ + "/out"), std::vector<std::string>{"setup.inf"});
    }
  }
}

// "." components are dropped as the installer drops them: "./" is the target
// folder itself, "./name" is name.
TEST_F(PackageReaderTest, DotComponentsAreDroppedAsTheInstallerDropsThem) {
  // A ./ folder entry, a ./setup.inf that the default INF field must find, and a path with an
  // inner ./.
  Bytes package = Package({File("./", ""), File("./setup.inf", "x"), File("./docs/./a.txt", "a")});
  ReadResult test = Read(ReadMode::Test, package);
  EXPECT_TRUE(test.problems.empty()) << AllProblems(test) << "the INF field finds ./setup.inf";
  ReadResult extract = Read(ReadMode::Extract, package);
  EXPECT_TRUE(extract.problems.empty()) << AllProblems(extract);
  ASSERT_EQ(extract.entries.size(), 3u);
  EXPECT_EQ(extract.entries[2].entry.name, "./docs/./a.txt") << "listed as stored";
  // `name` keeps the stored form and `path` the written one; the ./ entry adds nothing to the
  // tree.
  EXPECT_EQ(extract.entries[2].entry.path, "docs/a.txt");
  EXPECT_EQ(testenv::ListTree(dir_ + "/out"), (std::vector<std::string>{"docs/", "docs/a.txt", "setup.inf"}));
}

TEST_F(PackageReaderTest, DescriptorsWithSizesInTheHeaderArePassedOver) {
  ArchiveEntry described = File("b.txt", "described data", 6);
  described.data_descriptor = true;
  ArchiveEntry locked = File("c.txt", "locked with a descriptor");
  locked.data_descriptor = true;
  locked.password = "pw";  // the check byte is then the time's high byte
  // With 0xAB00, that check byte is 0xAB.
  locked.dos_time = 0xAB00;
  // The sizes in the local header let both descriptors be passed over, so the right password reads
  // all three entries.
  ReadResult r = Read(ReadMode::Test, Package({File("setup.inf", "x"), described, locked}), "pw");
  EXPECT_TRUE(r.problems.empty()) << AllProblems(r);
  EXPECT_EQ(r.entries.size(), 3u);
}

TEST_F(PackageReaderTest, PasswordsAreCheckedLikeTheInstallerChecksThem) {
  // One deflated and one stored entry, both under the same password.
  ArchiveEntry a = File("a.txt", "first secret", 6);
  a.password = "right";
  ArchiveEntry b = File("b.txt", "second secret");
  b.password = "right";
  Bytes package = Package({File("setup.inf", "x"), a, b});

  ReadResult none = Read(ReadMode::Test, package);
  EXPECT_EQ(none.status, kExitPassword);
  EXPECT_NE(AllProblems(none).find("2 entries are encrypted and not checked"), std::string::npos) << AllProblems(none);

  // With the wrong password, a.txt is refused and nothing of it is written.
  ReadResult wrong = Read(ReadMode::Extract, package, "wrong");
  EXPECT_EQ(wrong.status, kExitPassword);
  EXPECT_EQ(wrong.entries[1].status, EntryStatus::WrongPassword);
  EXPECT_FALSE(testenv::HostExists(dir_ + "/out/a.txt"));

  ReadResult right = Read(ReadMode::Extract, package, "right");
  EXPECT_TRUE(right.problems.empty()) << AllProblems(right);
  EXPECT_EQ(testenv::ReadHostFile(dir_ + "/out/a.txt"), "first secret");
  EXPECT_EQ(testenv::ReadHostFile(dir_ + "/out/b.txt"), "second secret");
}

// The check byte is one byte: with a wrong password, one entry in 256 passes it
// and then fails its CRC. That is the wrong password too, not damage: exit 5,
// a few lines and a count, however many entries there are.
TEST_F(PackageReaderTest, AWrongPasswordIsAWrongPasswordWhateverTheCheckByteSaid) {
  std::vector<ArchiveEntry> entries = {File("setup.inf", "x")};
  // 1500 encrypted entries: odd-numbered ones are deflated at level 6 and even-numbered ones are
  // stored.
  for (int i = 0; i < 1500; ++i) {
    ArchiveEntry e = File("f" + std::to_string(i) + ".txt", "content of file " + std::to_string(i), i % 2 ? 6 : 0);
    e.password = "right";
    entries.push_back(e);
  }
  Bytes package = Package(entries);
  for (ReadMode mode : {ReadMode::Test, ReadMode::Extract}) {
    ReadResult wrong = Read(mode, package, "wrong");
    EXPECT_EQ(wrong.status, kExitPassword);
    std::size_t by_chance = 0, refused = 0;
    for (const EntryResult& r : wrong.entries) {
      // The bools add as 0 or 1.
      refused += r.status == EntryStatus::WrongPassword;
      by_chance += r.message.find("matched by chance") != std::string::npos;
    }
    // All 1500 count as wrong-password entries, including those that passed the check byte and
    // then failed.
    EXPECT_EQ(refused, 1500u);
    // About 1500 / 256, or close to six, entries are expected to pass the check byte.
    EXPECT_GT(by_chance, 0u) << "some entries pass the check byte by chance";
    EXPECT_LE(wrong.problems.size(), 12u) << AllProblems(wrong);
    // Ten entries are named one by one, then 1500 - 10 = 1490 are folded into one line.
    EXPECT_NE(AllProblems(wrong).find("... and 1490 more entries refusing the password (1500 in all)"),
              std::string::npos)
        << AllProblems(wrong);
    EXPECT_NE(AllProblems(wrong).find("the password is wrong: 1500 of 1500 encrypted entries refuse it"),
              std::string::npos)
        << AllProblems(wrong);
  }
  // out is not cleared between the two modes; only Extract writes, and it wrote only setup.inf.
  EXPECT_EQ(testenv::ListTree(dir_ + "/out"), std::vector<std::string>{"setup.inf"}) << "nothing else written";
}

TEST_F(PackageReaderTest, WithTheRightPasswordAFailingEntryIsDamage) {
  ArchiveEntry good = File("a.txt", "first secret", 6);
  good.password = "right";
  ArchiveEntry bad = File("b.txt", "second secret");
  bad.password = "right";
  // This data differs from the content in its last byte.
  bad.raw_data = Text("second secreX");  // passes the check byte, fails the CRC
  ArchiveEntry plain_bad = File("c.txt", "plain");
  plain_bad.crc = 0x12345678;
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    std::string password;
    int status;
  };
  const Case cases[] = {
      {"an entry decodes with the password, another fails: damage", {File("setup.inf", "x"), good, bad}, "right",
       kExitDamaged},
      {"an unencrypted entry is damaged beside a wrong password: the gravest", {File("setup.inf", "x"), good, plain_bad},
       "wrong", kExitDamaged},
  };
  for (const Case& c : cases) {
    // Run in Test mode, and only the exit status is compared.
    ReadResult r = Read(ReadMode::Test, Package(c.entries), c.password);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << AllProblems(r);
  }
}

TEST_F(PackageReaderTest, DirectoryEntriesNeedNoPassword) {
  ArchiveEntry folder = File("docs/", "");
  folder.password = "pw";
  // No password is given, yet the encrypted folder entry is created without a problem.
  ReadResult r = Read(ReadMode::Extract, Package({File("setup.inf", "x"), folder}));
  EXPECT_TRUE(r.problems.empty()) << AllProblems(r);
  EXPECT_EQ(testenv::ListTree(dir_ + "/out"), (std::vector<std::string>{"docs/", "setup.inf"}));
}

TEST_F(PackageReaderTest, ASizeReachingPast4GiBEndsTheWalk) {
  ArchiveEntry wrapped = File("b.txt", "b");
  wrapped.compressed_size = 0xFFFFFFF0u;  // data start + this wraps round to an earlier header
  ReadResult r = Read(ReadMode::Test, Package({File("setup.inf", "x"), wrapped, File("c.txt", "c")}));
  // The walk ends after setup.inf.
  EXPECT_EQ(r.entries.size(), 1u);
  EXPECT_EQ(r.status, kExitDamaged);
  EXPECT_NE(AllProblems(r).find("past the 4 GiB"), std::string::npos) << AllProblems(r);
}

TEST_F(PackageReaderTest, TheAlternativeLocalSignatureBeginsAnEntry) {
  Bytes package = Package({File("setup.inf", "x"), File("b.txt", "b")});
  ReadResult first = Read(ReadMode::List, package);
  // A List read gives the offset of the first local header.
  std::size_t at = static_cast<std::size_t>(first.header.archive_base);
  // The four signature bytes are then overwritten with 00 00 00 50, which must still begin an
  // entry.
  ASSERT_EQ(package[at], 'P');
  package[at] = 0x00;
  package[at + 1] = 0x00;
  package[at + 2] = 0x00;
  package[at + 3] = 0x50;
  ReadResult r = Read(ReadMode::Test, package);
  EXPECT_TRUE(r.problems.empty()) << AllProblems(r);
  EXPECT_EQ(r.entries.size(), 2u);
}

TEST_F(PackageReaderTest, TheArchiveIsFoundByTheStoredLengthsEvenBehindATitleWithANul) {
  PackageFields fields;
  // A 6-byte title with a NUL at byte 2.
  fields.title = std::string("Ti\0tle", 6);
  fields.inf = "><setup.inf";
  ReadResult r = Read(ReadMode::Test, testenv::MakePackage(fields, {File("setup.inf", "x")}));
  EXPECT_TRUE(r.problems.empty()) << AllProblems(r);
  EXPECT_EQ(r.header.title, "Ti") << "the title as the installer shows it";
  // The lengths stored in the header, not the shown title, locate the archive, so the entry is
  // still read.
  EXPECT_EQ(r.entries.size(), 1u);
}

TEST_F(PackageReaderTest, PackageLevelFaults) {
  ReadResult empty = Read(ReadMode::Test, Package({}));
  EXPECT_NE(AllProblems(empty).find("holds no entry"), std::string::npos) << AllProblems(empty);

  // An INF field naming a file not in the package is reported by Test but not by List.
  ReadResult inf = Read(ReadMode::Test, Package({File("setup.inf", "x")}, "><other.inf"));
  EXPECT_NE(AllProblems(inf).find("the INF field \"><other.inf\" names no file"), std::string::npos)
      << AllProblems(inf);
  EXPECT_TRUE(Read(ReadMode::List, Package({File("setup.inf", "x")}, "><other.inf")).problems.empty())
      << "list only shows the field";

  Bytes no_magic = Package({File("setup.inf", "x")});
  // The header starts right after the stub; changing its first byte means the magic no longer
  // matches.
  no_magic[kStubSize] = 'X';
  ReadResult foreign = Read(ReadMode::Test, no_magic);
  EXPECT_FALSE(foreign.header.has_header);
  EXPECT_NE(AllProblems(foreign).find("not a Pellmor package"), std::string::npos);

  Bytes cut = Package({File("setup.inf", "x")});
  // One byte short of the size the header records.
  cut.pop_back();
  ReadResult short_file = Read(ReadMode::Test, cut);
  EXPECT_FALSE(short_file.header.size_check_passed);
  EXPECT_NE(AllProblems(short_file).find("Incorrect file size"), std::string::npos);

  Bytes huge = Package({File("setup.inf", "x")});
  huge[kStubSize + 12] = 0xff;  // LicenceLen far beyond the file: the header is damaged
  huge[kStubSize + 13] = 0xff;
  huge[kStubSize + 14] = 0xff;
  // The damaged length stops the header texts from being read even in List, and the status is
  // kExitDamaged.
  ReadResult damaged = Read(ReadMode::List, huge);
  EXPECT_FALSE(damaged.header.texts_read);
  EXPECT_EQ(damaged.status, kExitDamaged);
}

TEST_F(PackageReaderTest, ExtractionReplacesFilesButRefusesLinks) {
  Bytes package = Package({File("setup.inf", "new"), File("sub/f.txt", "f")});
  // out already holds an older setup.inf, and extraction must replace its content.
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0755), 0);
  testenv::WriteHostFile(dir_ + "/out/setup.inf", std::string("old"));
  ReadResult replaced = Read(ReadMode::Extract, package);
  EXPECT_TRUE(replaced.problems.empty()) << AllProblems(replaced);
  EXPECT_EQ(testenv::ReadHostFile(dir_ + "/out/setup.inf"), "new");

  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0755), 0);
  std::system(("rm -rf '" + dir_ + "/out/sub'").c_str());
  // out/sub becomes a link to elsewhere, so sub/f.txt is refused with LinkInPath and kExitIo, and
  // elsewhere stays empty.
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), (dir_ + "/out/sub").c_str()), 0);
  ReadResult linked = Read(ReadMode::Extract, package);
  EXPECT_EQ(linked.status, kExitIo);
  EXPECT_EQ(linked.entries[1].status, EntryStatus::LinkInPath);
  EXPECT_EQ(testenv::ListTree(dir_ + "/elsewhere"), std::vector<std::string>{});
}

}  // namespace
}  // namespace packer
