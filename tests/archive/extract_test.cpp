// ExtractArchive end to end over the stand-in: packages made with the package
// writer, the person scripted at the password and overwrite dialogs, and every
// file, time, recorded path, message box and progress line checked. The fixture
// checks after every test that nothing was created outside the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/extract_run.h"
#include "archive/work_folder.h"
#include "core/messages.h"
#include "core/path_utils.h"
#include "crypt/zip_crypto.h"
#include "platform/memory.h"
#include "support/bit_writer.h"

namespace {

using core::g_Setup;
using extracttest::Directory;
using extracttest::File;
using packer::ArchiveEntry;
using Strings = std::vector<std::string>;

const std::string kExtractError = "Error extracting file(s). | Error";

class ExtractTest : public extracttest::ExtractEnv {
 protected:
  void TearDown() override {
    EXPECT_EQ(OutsideWork(), Strings{}) << "created outside the working directory";
    ExtractEnv::TearDown();
  }

 public:
  void Reopen(const std::vector<ArchiveEntry>& entries) {
    CloseHandle(g_Setup.PackageFile);
    g_Setup.PackageFile = nullptr;
    Open(entries);
  }
  // A fresh desktop and an empty C:\TEMP, for the next case of a table: a new run.
  void Fresh() {
    archive::LetGoOfFolders();
    core::ReleasePaths(&g_Setup.CreatedDirs);
    core::ReleasePaths(&g_Setup.ExtractedFiles);
    core::ForgetOwn();
    standin::Reset();
    standin::SetDriveRoot('C', root_);
    std::filesystem::remove_all(Host("C:\\TEMP"));
    mkdir(Host("C:\\TEMP").c_str(), 0755);
    std::strcpy(g_Setup.WorkDir, extracttest::kWorkDir);
    g_Setup.OverwriteMode = 2;
  }
  // Another process puts a file into the working folder as soon as the run has
  // made it, before any entry is written.
  static void PlantOnceMade(const std::string& relative, const std::string& content, bool directory = false) {
    standin::OnDirectoryCreated([=](const std::string& made) {
      if (made != extracttest::kWorkDir) return;
      std::string host = standin::HostPath(made + "\\" + relative);
      if (directory)
        mkdir(host.c_str(), 0755);
      else
        testenv::WriteHostFile(host, content);
    });
  }
  void SetTitle(const std::string& title) {
    g_Setup.Title = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    std::strcpy(g_Setup.Title, title.c_str());
    g_Setup.HasTitle = !title.empty();
  }
};

std::string Binary(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<char>(seed >> 16);
  }
  return out;
}

std::string Text(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "line " + std::to_string(out.size() % 977) + " of a setup text file\r\n";
  out.resize(size);
  return out;
}

// --- the main road -------------------------------------------------------------

TEST_F(ExtractTest, WritesStoredFilesAndTheirDirectoriesAndRecordsEveryOne) {
  std::string big = Binary(70000, 7);  // three chunks of the stored copy
  Open({File("setup.inf", "[Version]\r\n"), File("dir/sub/a.txt", "alpha"), File("dir\\b.bin", big),
        File("empty.txt", "")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(WorkTree(), (Strings{"dir/", "dir/b.bin", "dir/sub/", "dir/sub/a.txt", "empty.txt", "setup.inf"}));
  EXPECT_EQ(Content("setup.inf"), "[Version]\r\n");
  EXPECT_EQ(Content("dir/sub/a.txt"), "alpha");
  EXPECT_EQ(Content("dir/b.bin"), big);
  EXPECT_EQ(Content("empty.txt"), "");
  // Paths are recorded and shown with '\' separators, in creation order.
  EXPECT_EQ(Recorded(), (Strings{W("setup.inf"), W("dir\\sub\\a.txt"), W("dir\\b.bin"), W("empty.txt")}));
  EXPECT_EQ(CreatedDirs(), (Strings{extracttest::kWorkDir, W("dir"), W("dir\\sub")}));
  EXPECT_EQ(Status(), (Strings{Progress("setup.inf"), Progress("dir\\sub\\a.txt"), Progress("dir\\b.bin"),
                               Progress("empty.txt")}));
  EXPECT_EQ(standin::PeekCount(), 4) << "one message serviced per file";
  EXPECT_EQ(standin::UnscriptedDialogs(), 0);
}

TEST_F(ExtractTest, DeflatedEntriesAtEveryLevelComeOutByteIdentical) {
  std::vector<ArchiveEntry> entries;
  std::vector<std::string> contents;
  for (int level : {1, 3, 6, 9, 12}) {
    contents.push_back(Text(50000 + level) + Binary(3000, level));
    entries.push_back(File("deflated" + std::to_string(level) + ".dat", contents.back(), level));
  }
  entries.push_back(File("tiny.txt", "x", 6));
  entries.push_back(File("nothing.txt", "", 6));
  Open(entries);
  Extract();
  ASSERT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(Content(entries[i].name), contents[i]) << i;
  EXPECT_EQ(Content("tiny.txt"), "x");
  EXPECT_EQ(Content("nothing.txt"), "");
  EXPECT_EQ(Recorded().size(), entries.size());
}

TEST_F(ExtractTest, FileTimeIsTheEntrysDosTimeAsLocalTime) {
  // One run per bias: each a fresh working folder.
  // 2024-02-29 13:37:58 local; the bias is UTC minus local time in minutes.
  const std::uint16_t date = (44 << 9) | (2 << 5) | 29, time = (13 << 11) | (37 << 5) | 29;
  std::tm civil{};
  civil.tm_year = 124;
  civil.tm_mon = 1;
  civil.tm_mday = 29;
  civil.tm_hour = 13;
  civil.tm_min = 37;
  civil.tm_sec = 58;
  const time_t local_as_utc = timegm(&civil);
  for (int bias : {0, -120, 300}) {
    ArchiveEntry stored = File("stored" + std::to_string(bias), "data");
    ArchiveEntry deflated = File("deflated" + std::to_string(bias), Text(1000), 6);
    for (ArchiveEntry* e : {&stored, &deflated}) {
      e->dos_date = date;
      e->dos_time = time;
    }
    Fresh();
    standin::SetTimeZoneBias(bias);
    Reopen({stored, deflated});
    Extract();
    ASSERT_TRUE(g_Setup.Succeeded);
    for (const ArchiveEntry* e : {&stored, &deflated}) {
      struct stat info;
      ASSERT_EQ(stat(Work(e->name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mtime, local_as_utc + bias * 60) << e->name;
    }
  }
}

TEST_F(ExtractTest, TrailingBackslashOfWorkDirIsDropped) {
  std::strcat(g_Setup.WorkDir, "\\");
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_STREQ(g_Setup.WorkDir, extracttest::kWorkDir);
  EXPECT_EQ(Recorded(), Strings{W("a.txt")});
}

TEST_F(ExtractTest, EveryFileIsRecordedBeyondTheFormer255) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 300; ++i) entries.push_back(File("f/" + std::to_string(i), std::to_string(i)));
  Open(entries);
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  ASSERT_EQ(Recorded().size(), 300u);
  EXPECT_EQ(Recorded()[299], W("f\\299"));
  EXPECT_EQ(Content("f/299"), "299");
  EXPECT_EQ(Status().size(), 300u);
}

// --- the walk ------------------------------------------------------------------

TEST_F(ExtractTest, DataDescriptorsAndExtraFieldsArePassedOver) {
  ArchiveEntry a = File("a.txt", "alpha"), b = File("b.txt", Text(5000), 9), c = File("c.txt", "gamma");
  a.data_descriptor = b.data_descriptor = true;
  b.extra = {0x55, 0x54, 0x05, 0x00, 0x01, 0x10, 0x20, 0x30, 0x40};  // an extended-timestamp field
  c.extra = packer::Bytes(300, 0xAB);
  Open({a, b, c});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(Content("a.txt"), "alpha");
  EXPECT_EQ(Content("b.txt"), Text(5000));
  EXPECT_EQ(Content("c.txt"), "gamma");
}

// Writers may leave the descriptor's signature out: 12 bytes of CRC-32 and sizes
// behind the data. Those that repeat the entry's own fields are passed over,
// behind the last entry or between two; anything else still stops the walk.
TEST_F(ExtractTest, DescriptorsWithoutTheirSignatureArePassedOver) {
  auto unsigned_descriptors = [](packer::Bytes archive, std::size_t count) {
    for (std::size_t at = 0; count > 0 && at + 4 <= archive.size(); ++at) {
      if (archive[at] == 0x50 && archive[at + 1] == 0x4B && archive[at + 2] == 0x07 && archive[at + 3] == 0x08) {
        archive.erase(archive.begin() + at, archive.begin() + at + 4);
        --count;
      }
    }
    return archive;
  };
  struct Case {
    const char* what;
    bool first, last;     // which entries have a descriptor
    std::size_t removed;  // signatures taken out, from the front
    int damage;           // 0 none; 1 the first descriptor's CRC byte changed; 2 flag bit 3 cleared
    bool succeeds;
    Strings tree;
  } cases[] = {
      {"behind the last entry", false, true, 1, 0, true, {"a.txt", "b.txt"}},
      {"between two entries", true, false, 1, 0, true, {"a.txt", "b.txt"}},
      {"behind both", true, true, 2, 0, true, {"a.txt", "b.txt"}},
      {"one that repeats other fields stops the walk", true, false, 1, 1, false, {"a.txt"}},
      {"behind an entry without flag bit 3, it stops the walk", true, false, 1, 2, false, {"a.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    ArchiveEntry a = File("a.txt", "alpha"), b = File("b.txt", Text(3000), 6);
    a.data_descriptor = c.first;
    b.data_descriptor = c.last;
    packer::Bytes archive = unsigned_descriptors(packer::BuildArchive({a, b}), c.removed);
    std::size_t behind_a = 30 + 5 + 5;  // header, name, stored data
    if (c.damage == 1) archive[behind_a] ^= 0xFF;
    if (c.damage == 2) archive[6] &= ~0x08;
    CloseHandle(g_Setup.PackageFile);
    g_Setup.PackageFile = nullptr;
    OpenArchive(archive);
    Extract();
    EXPECT_EQ(g_Setup.Succeeded, c.succeeds) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(Boxes(), c.succeeds ? Strings{} : Strings{kExtractError});
    EXPECT_EQ(WorkTree(), c.tree);
  }
}

TEST_F(ExtractTest, HeaderWithTheBytes00000050IsAnEntry) {
  packer::Bytes archive = packer::BuildArchive({File("first.txt", "1"), File("second.txt", "2")});
  archive[0] = 0x00, archive[1] = 0x00, archive[2] = 0x00, archive[3] = 0x50;
  OpenArchive(archive);
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(WorkTree(), (Strings{"first.txt", "second.txt"}));
}

TEST_F(ExtractTest, NameWithANulInsideIsCutBeforeIt) {
  Open({File(std::string("kept\0dropped", 12), "k")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(WorkTree(), Strings{"kept"});
}

TEST_F(ExtractTest, WalkEndsWithFailureWhenTheArchiveHasNoEntries) {
  struct Case {
    const char* what;
    std::function<void(ExtractTest*)> open;
  } cases[] = {
      {"an end record only", [](ExtractTest* t) { t->Open({}); }},
      {"no header at ArchiveBase",
       [](ExtractTest* t) { t->OpenArchive(packer::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'}); }},
      {"nothing behind the package header", [](ExtractTest* t) { t->OpenArchive({}); }},
  };
  for (const Case& c : cases) {
    Fresh();
    if (g_Setup.PackageFile) CloseHandle(g_Setup.PackageFile);
    g_Setup.PackageFile = nullptr;
    c.open(this);
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << c.what;
    EXPECT_EQ(Boxes(), Strings{kExtractError}) << c.what;
    EXPECT_EQ(Status(), Strings{"Error extracting file(s)."}) << c.what;
    // The run made its working folder first; it is recorded, so the clean-up removes it.
    EXPECT_EQ(CreatedDirs(), Strings{extracttest::kWorkDir}) << c.what;
    EXPECT_EQ(WorkTree(), Strings{}) << c.what;
  }
}

TEST_F(ExtractTest, FirstSeekFailingAbandonsTheRun) {
  Open({File("a.txt", "a")});
  g_Setup.ArchiveBase = -1;
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{"Error reading archive. | Error in archive .."});
  EXPECT_EQ(Status(), Strings{}) << "the status line is not touched";
  EXPECT_FALSE(Exists(""));
}

TEST_F(ExtractTest, EntryWhoseSizesOnlyADescriptorGivesFailsTheRun) {
  // Streamed archives give CRC and sizes only behind the data; the local header
  // holds zeros. The walk cannot find the next header, so the run must not pass.
  for (int level : {0, 6}) {
    ArchiveEntry streamed = File("streamed.txt", Text(4000), level);
    streamed.data_descriptor = streamed.descriptor_zero_sizes = true;
    Fresh();
    Reopen({File("first.txt", "1"), streamed, File("after.txt", "2")});
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << level;
    EXPECT_EQ(Boxes(), Strings{kExtractError}) << level;
    EXPECT_EQ(Status().back(), "Error extracting file(s).") << level;
    EXPECT_FALSE(Exists("after.txt")) << level;
  }
}

// A streamed archive (sizes only behind the data) whose first member is a stored
// archive of its own: the walk must neither write that member nor step into its
// data, where it would take the inner archive's entries for ours.
TEST_F(ExtractTest, SizesLeftToADescriptorFailTheRunBeforeAnythingOfTheEntryIsWritten) {
  packer::Bytes inner = packer::BuildArchive({File("planted.txt", "not ours"), File("setup.inf", "[planted]")});
  ArchiveEntry inner_zip = File("inner.zip", std::string(inner.begin(), inner.end()));
  inner_zip.data_descriptor = inner_zip.descriptor_zero_sizes = true;
  ArchiveEntry deflated = File("streamed.txt", Text(4000), 6);
  deflated.data_descriptor = deflated.descriptor_zero_sizes = true;
  ArchiveEntry zip64 = File("big.bin", "sizes in a Zip64 field");
  zip64.uncompressed_size = 0xFFFFFFFFu;
  ArchiveEntry setup = File("setup.inf", "[Version]");
  setup.data_descriptor = setup.descriptor_zero_sizes = true;
  const struct Case {
    const char* what;
    std::vector<ArchiveEntry> entries;
    Strings written;  // what the run wrote before it stopped
  } cases[] = {
      {"a stored inner archive first", {inner_zip, setup}, {}},
      {"a stored inner archive after a file", {File("first.txt", "1"), inner_zip, setup}, {"first.txt"}},
      {"a deflated entry", {File("first.txt", "1"), deflated, File("after.txt", "2")}, {"first.txt"}},
      {"a Zip64 size", {File("first.txt", "1"), zip64, File("after.txt", "2")}, {"first.txt"}},
  };
  for (const Case& c : cases) {
    Fresh();
    Reopen(c.entries);
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << c.what;
    EXPECT_EQ(Boxes(), Strings{kExtractError}) << c.what;
    EXPECT_EQ(Status().back(), "Error extracting file(s).") << c.what;
    EXPECT_EQ(WorkTree(), c.written) << c.what;
    Strings recorded;
    for (const std::string& name : c.written) recorded.push_back(W(name));
    EXPECT_EQ(Recorded(), recorded) << c.what;
  }
}

// The entry's verdict is the decoder's as well as the CRC's: each of these
// entries carries the CRC of exactly what its data decode to, so only the
// decoder's status or the count of bytes written can tell.
TEST_F(ExtractTest, DecoderVerdictAndSizeFailTheEntryWhateverTheCrc) {
  using testenv::BitWriter;
  auto raw = [](const std::string& stream) { return packer::Bytes(stream.begin(), stream.end()); };
  // 100000 bytes whose stream breaks before the first 32 KiB window is flushed:
  // nothing is written, and nothing has the CRC 0.
  ArchiveEntry broken = File("big.txt", Text(100000), 6);
  packer::Bytes stream = packer::Deflate(broken.data, 6);
  stream.resize(100);
  broken.raw_data = stream;
  broken.crc = 0;
  ArchiveEntry reserved = File("empty.txt", "", 6);
  reserved.raw_data = raw(BitWriter().Header(true, 3).Finish());
  ArchiveEntry no_history = File("empty2.txt", "", 6);
  no_history.raw_data = raw(BitWriter().Header(true, 1).FixedMatch(3, 1).FixedEnd().Finish());
  ArchiveEntry no_final = File("a.txt", "a", 6);
  no_final.raw_data = raw(BitWriter().Header(false, 1).FixedLiteral('a').FixedEnd().Finish());
  no_final.crc = 0;  // the unflushed window is dropped
  ArchiveEntry longer = File("size.txt", "abc", 6);
  longer.uncompressed_size = 4;
  ArchiveEntry stored = File("stored.bin", "abcdef");
  stored.uncompressed_size = 3;
  ArchiveEntry stored_short = File("short.bin", "abc");
  stored_short.uncompressed_size = 6;
  const std::pair<const char*, ArchiveEntry> cases[] = {
      {"a stream that breaks before anything is flushed, CRC 0", broken},
      {"a reserved block type in an empty entry", reserved},
      {"a distance before the first byte in an empty entry", no_history},
      {"no final block, CRC 0", no_final},
      {"deflated: one byte fewer than the header says", longer},
      {"stored: more bytes than the header says", stored},
      {"stored: fewer bytes than the header says", stored_short},
  };
  for (const auto& [what, entry] : cases) {
    Fresh();
    Reopen({File("first.txt", "1"), entry, File("after.txt", "2")});
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << what;
    EXPECT_EQ(Boxes(), Strings{kExtractError}) << what;
    EXPECT_EQ(Status().back(), Progress(entry.name)) << what << ": abandoned, the status line stays";
    EXPECT_FALSE(Exists("after.txt")) << what;
    EXPECT_EQ(Recorded(), (Strings{W("first.txt"), W(entry.name)})) << what << ": recorded for the clean-up";
  }
}

TEST_F(ExtractTest, CompressedSizeCarryingPastFourGiBDoesNotLoop) {
  // The second entry's size points the 32-bit sum back at the first header.
  std::size_t first_size = 30 + 9 + 1;  // header, name, data
  ArchiveEntry loop = File("loop.txt", "");
  std::uint32_t data_offset = static_cast<std::uint32_t>(first_size + 30 + 8);
  loop.compressed_size = static_cast<std::uint32_t>(0x100000000ull - data_offset);
  Open({File("first.txt", "1"), loop});
  g_Setup.OverwriteMode = 0;
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{kExtractError});
  EXPECT_EQ(Recorded(), Strings{W("first.txt")});
  EXPECT_FALSE(Exists("loop.txt"));
}

// --- names ----------------------------------------------------------------------

TEST_F(ExtractTest, UnsafeNamesAbandonTheRunBeforeAnythingOfThemIsMade) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty name", ""},
      {"name beginning with NUL", std::string("\0x", 2)},
      {"parent", "../evil.txt"},
      {"parent deeper", "a/../../evil.txt"},
      {"parent with backslashes", "a\\..\\..\\evil.txt"},
      {"leading /", "/evil.txt"},
      {"leading \\", "\\evil.txt"},
      {"UNC", "\\\\server\\share\\evil.txt"},
      {"drive relative", "C:evil.txt"},
      {"drive absolute", "C:\\evil.txt"},
      {"alternate data stream", "first.txt:hidden"},
      {"device", "con"},
      {"device with extension", "sub/aux.txt"},
      {"trailing dot", "evil."},
      {"trailing blank", "evil "},
      {"wildcard", "e*l"},
      {"control character", "e\x1bl"},
      {"too long below any working folder", std::string(244, 'n')},
      {"name filling the whole 258-byte buffer", std::string(258, 'n')},
      {"name longer than the buffer", std::string(300, 'n')},
  };
  for (const auto& [what, name] : cases) {
    Fresh();
    Reopen({File("first.txt", "1"), File(name, "evil"), File("after.txt", "2")});
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << what;
    EXPECT_EQ(Boxes(), Strings{"Invalid filename. | Error in archive.."}) << what;
    EXPECT_EQ(WorkTree(), Strings{"first.txt"}) << what;
    EXPECT_EQ(Status(), Strings{Progress("first.txt")}) << what << ": no error line";
    EXPECT_EQ(OutsideWork(), Strings{}) << what;
  }
}

// Under a UTF-8 ANSI code page (the UTF-8 stub's manifest) Windows reads names as
// UTF-8: bytes that are not UTF-8 would become U+FFFD, and COM¹ to LPT³ are
// devices as COM1 is. Both are refused before anything of them is made.
TEST_F(ExtractTest, Utf8RunRefusesInvalidUtf8AndSuperscriptDevices) {
  const std::pair<const char*, std::string> cases[] = {
      {"COM with superscript one", "COM\xc2\xb9"},
      {"LPT with superscript three and an extension", "lpt\xc2\xb3.txt"},
      {"a folder named COM with superscript two", "sub/Com\xc2\xb2/x.txt"},
      {"overlong '/'", "a\xc0\xaf" "b.txt"},
      {"overlong three-byte form", "a\xe0\x80\xaf.txt"},
      {"stray continuation byte", "\x80x.txt"},
      {"cut-off sequence", "x\xe6\x96"},
      {"surrogate half", "x\xed\xa0\x80.txt"},
      {"past U+10FFFF", "x\xf4\x90\x80\x80.txt"},
  };
  for (const auto& [what, name] : cases) {
    SCOPED_TRACE(what);
    Fresh();
    standin::SetAnsiCodePage(CP_UTF8);
    Reopen({File("first.txt", "1"), File(name, "evil"), File("after.txt", "2")});
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded);
    EXPECT_EQ(Boxes(), Strings{"Invalid filename. | Error in archive.."});
    EXPECT_EQ(WorkTree(), Strings{"first.txt"});
  }
  // In a code page of single bytes the superscript is one byte, and C2 B9 is "Â¹".
  Fresh();
  Reopen({File("COM\xb9", "device")});
  Extract();
  EXPECT_EQ(Boxes(), Strings{"Invalid filename. | Error in archive.."});
}

// Windows limits a path to 259 UTF-16 characters, however many bytes the ANSI
// code page spells them in: 80 CJK characters take 240 bytes in UTF-8 and fit.
TEST_F(ExtractTest, PathLimitCountsCharactersNotBytes) {
  std::string cjk80;
  for (int i = 0; i < 80; ++i) cjk80 += "\xe6\x96\x87";
  standin::SetAnsiCodePage(CP_UTF8);
  Open({File("docs/" + cjk80 + ".txt", "wide")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(Recorded(), Strings{W("docs\\" + cjk80 + ".txt")});
  EXPECT_GT(Recorded()[0].size(), 259u) << "more bytes than MAX_PATH";
  EXPECT_EQ(Content("docs/" + cjk80 + ".txt"), "wide");
}

TEST_F(ExtractTest, NameTooLongOnlyForThisTempPathSaysSo) {
  // Below C:\$Pellmor.Tmp\ a name of 243 characters would fit MAX_PATH; below this
  // run's C:\TEMP\$Pellmor.Tmp\ even the name one past the longest that fits here does not.
  const std::size_t room = 259 - std::strlen(extracttest::kWorkDir) - 1;
  for (std::size_t length : {room + 1, std::size_t{243}}) {
    Fresh();
    std::string name = std::string(100, 'd') + "/" + std::string(length - 101, 'n');
    Reopen({File("first.txt", "1"), File(name, "long"), File("after.txt", "2")});
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << length;
    EXPECT_EQ(Boxes(), Strings{std::string(core::kTextPathTooLong) + "\r\n" + name + " | Error in archive.."})
        << length;
    EXPECT_EQ(WorkTree(), Strings{"first.txt"}) << length;
  }
}

TEST_F(ExtractTest, LongestNameThatFitsIsWritten) {
  const std::size_t room = 259 - std::strlen(extracttest::kWorkDir) - 1;
  std::string name = std::string(room, 'n');
  name.replace(100, 1, "/");  // two components, each within a file system's 255 bytes
  Open({File(name, "long")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(Recorded(), Strings{W(name.substr(0, 100) + "\\" + name.substr(101))});
  EXPECT_EQ(Recorded()[0].size(), 259u);
  EXPECT_EQ(Content(name), "long");
}

// An empty component names no folder, as "." does not: Windows reads "a//b.txt"
// as "a\\b.txt", and so does the run.
TEST_F(ExtractTest, EmptyComponentsAreDroppedLikeDotComponents) {
  Open({File("a//b.txt", "b"), Directory("c//d//"), File("c\\\\d//e.txt", "e")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(Recorded(), (Strings{W("a\\b.txt"), W("c\\d\\e.txt")}));
  EXPECT_EQ(Content("a/b.txt"), "b");
  EXPECT_EQ(Content("c/d/e.txt"), "e");
}

// "." components name the folder they stand in: bsdtar's "./" and "./name"
// entries extract; "./" itself is the working directory and makes nothing.
TEST_F(ExtractTest, DotComponentsAreDroppedAndDotSlashIsTheWorkingDirectory) {
  Open({Directory("./"), Directory("./docs/"), File("./setup.inf", "[Version]"), File("./docs/./a.txt", "a"),
        File(".\\b.txt", "b"), Directory("docs/img/."), File("./.profile", "p"), File(".", "")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(WorkTree(), (Strings{".profile", "b.txt", "docs/", "docs/a.txt", "docs/img/", "setup.inf"}));
  EXPECT_EQ(Recorded(), (Strings{W("setup.inf"), W("docs\\a.txt"), W("b.txt"), W(".profile")}));
  EXPECT_EQ(CreatedDirs(), (Strings{extracttest::kWorkDir, W("docs"), W("docs\\img")}));
}

TEST_F(ExtractTest, OnlyDotSlashEntriesMakeNothingAndSucceed) {
  Open({Directory("./"), Directory("././")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(WorkTree(), Strings{}) << "the run's own folder stays empty";
  EXPECT_EQ(CreatedDirs(), Strings{extracttest::kWorkDir});
  EXPECT_EQ(Recorded(), Strings{});
}

// --- directory entries ------------------------------------------------------------

TEST_F(ExtractTest, DirectoryEntriesMakeTheirDirectoriesAndTheWalkGoesOn) {
  Open({Directory("docs/"), Directory("docs/img/"), File("docs/img/a.png", "png"), Directory("empty/"),
        Directory("deep\\er\\"), File("last.txt", "l"), Directory("closing/")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(WorkTree(), (Strings{"closing/", "deep/", "deep/er/", "docs/", "docs/img/", "docs/img/a.png", "empty/",
                                 "last.txt"}));
  EXPECT_EQ(Recorded(), (Strings{W("docs\\img\\a.png"), W("last.txt")})) << "directories are not files";
  EXPECT_EQ(CreatedDirs(), (Strings{extracttest::kWorkDir, W("docs"), W("docs\\img"), W("empty"), W("deep"),
                                    W("deep\\er"), W("closing")}));
  EXPECT_EQ(Status(), (Strings{Progress("docs\\img\\a.png"), Progress("last.txt")}));
}

// Whether "KEEP/" names the same folder as "keep/" is the file system's to say
// (on Windows and under Wine it does; the stand-in's host keeps letter case); the
// run knows its folders by identity, whatever the name that reached them.
TEST_F(ExtractTest, DirectoryEntryOverAFolderOfTheRunIsFine) {
  Open({Directory("keep/"), File("keep/a.txt", "a"), Directory("keep\\"), Directory("./keep/")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(CreatedDirs(), (Strings{extracttest::kWorkDir, W("keep")})) << "made once, recorded once";
}

TEST_F(ExtractTest, FolderNamedLikeAFileThePackageWroteSaysSo) {
  // "a" written, then a name that needs a folder "a": the message names the
  // file in the way, however deep the entry lies below it.
  for (const char* later : {"docs/x.txt", "docs/sub/x.txt", "docs/"}) {
    SCOPED_TRACE(later);
    Fresh();
    Reopen({File("docs", "a file"), File(later, later[5] ? "x" : ""), File("after.txt", "2")});
    g_Setup.OverwriteMode = 0;
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded);
    EXPECT_EQ(Boxes(), (Strings{std::string(core::kTextFolderIsFile) + "\r\n" + W("docs") + " | Error in archive..",
                                kExtractError}));
    EXPECT_EQ(Content("docs"), "a file");
    EXPECT_FALSE(Exists("after.txt"));
  }
}

TEST_F(ExtractTest, FileEntryNamedLikeAFolderThePackageMadeSaysSo) {
  for (const char* folder : {"docs/", "docs/x.txt"}) {  // a directory entry, or a folder made for a file
    Fresh();
    Reopen(
        {File("first.txt", "1"), File(folder, folder[5] ? "x" : ""), File("docs", "a file"), File("after.txt", "2")});
    g_Setup.OverwriteMode = 0;  // no prompt in the way either
    Extract();
    EXPECT_FALSE(g_Setup.Succeeded) << folder;
    EXPECT_EQ(Boxes(), (Strings{std::string(core::kTextNameIsFolder) + "\r\n" + W("docs") + " | Error in archive..",
                                kExtractError}))
        << folder;
    EXPECT_FALSE(Exists("after.txt")) << folder;
  }
}

// --- passwords --------------------------------------------------------------------

TEST_F(ExtractTest, OnePasswordServesEveryEntryThatSharesIt) {
  Open({File("a.txt", "alpha", 0, "secret"), File("b.txt", Text(3000), 6, "secret"), File("plain.txt", "p")});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "secret"), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(standin::DialogResults("DLG_PASS"), std::vector<long>{1});
  EXPECT_EQ(Content("a.txt"), "alpha");
  EXPECT_EQ(Content("b.txt"), Text(3000));
  EXPECT_STREQ(g_Setup.CurrentPassword, "secret");
  for (char c : g_Setup.PasswordText) ASSERT_EQ(c, '\0') << "the typed password is wiped";
}

TEST_F(ExtractTest, RememberedPasswordNeedsNoDialog) {
  std::strcpy(g_Setup.CurrentPassword, "known");
  Open({File("a.txt", "alpha", 0, "known")});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(standin::DialogResults("DLG_PASS"), std::vector<long>{});
}

TEST_F(ExtractTest, AnotherPasswordBringsTheDialogBackAndReplacesTheRememberedOne) {
  Open({File("a.txt", "alpha", 0, "one"), File("b.txt", "beta", 6, "two"), File("c.txt", "gamma", 0, "two")});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "one"), standin::Press(1)});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "two"), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(standin::DialogResults("DLG_PASS"), (std::vector<long>{1, 1}));
  EXPECT_EQ(WorkTree(), (Strings{"a.txt", "b.txt", "c.txt"}));
  EXPECT_STREQ(g_Setup.CurrentPassword, "two");
}

TEST_F(ExtractTest, ThirdAttemptMayStillPassAndAnEmptyFieldIsAnAttempt) {
  Open({File("a.txt", "alpha", 0, "right")});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "wrong"), standin::Press(1)});
  standin::ScriptDialog("DLG_PASS", {standin::Press(1)});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "right"), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(standin::DialogResults("DLG_PASS").size(), 3u);
  EXPECT_EQ(Content("a.txt"), "alpha");
}

TEST_F(ExtractTest, ThreeWrongPasswordsSkipTheEntryAndFailTheRun) {
  Open({File("locked.txt", "secret data", 0, "right"), File("free.txt", "free")});
  for (const char* typed : {"one", "two", "three"})
    standin::ScriptDialog("DLG_PASS", {standin::Type(101, typed), standin::Press(1)});
  Extract();
  EXPECT_EQ(standin::DialogResults("DLG_PASS").size(), 3u);
  EXPECT_FALSE(Exists("locked.txt"));
  EXPECT_EQ(Content("free.txt"), "free") << "the walk goes on";
  EXPECT_FALSE(g_Setup.Succeeded) << "a refused entry fails the run even when a later one is written";
  EXPECT_EQ(Boxes(), Strings{kExtractError});
  EXPECT_EQ(Status(), (Strings{Progress("free.txt"), "Error extracting file(s)."}));
  EXPECT_STREQ(g_Setup.CurrentPassword, "three");
}

// A password other than the entry's whose deciphered check byte matches all the
// same (about 1 in 256 do). The first local entry of `archive` is encrypted.
std::string CheckByteImpostor(const packer::Bytes& archive) {
  auto le16 = [&](std::size_t at) { return static_cast<unsigned>(archive[at] | archive[at + 1] << 8); };
  auto le32 = [&](std::size_t at) { return le16(at) | le16(at + 2) << 16; };
  std::size_t header = 30 + le16(26) + le16(28);
  for (int i = 0;; ++i) {
    std::uint8_t block[24];
    std::copy(archive.begin() + header, archive.begin() + header + 12, block + 12);
    std::string candidate = "impostor" + std::to_string(i);
    if (zipcrypt::CheckEncryptionHeader(block, 12, static_cast<u16>(le16(6)), le32(14), le32(10), candidate.c_str()))
      return candidate;
  }
}

TEST_F(ExtractTest, PasswordThatPassesTheCheckByteButNotTheDataIsAskedAgain) {
  // Stored, the noise fails the CRC; deflated, mostly the decoder. Either way the
  // attempt counts as a wrong password: its file goes, and the data are read again
  // from their start with the next one. A remembered password that passes only the
  // check byte brings the dialog like one that fails it.
  struct Case {
    const char* what;
    int level;
    bool remembered;  // the impostor is CurrentPassword when the run starts
  };
  const Case cases[] = {{"stored, typed", 0, false},
                        {"deflated, typed", 6, false},
                        {"stored, remembered", 0, true},
                        {"deflated, remembered", 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<ArchiveEntry> entries = {File("locked.txt", Text(5000), c.level, "right"), File("after.txt", "2")};
    packer::Bytes archive = packer::BuildArchive(entries);
    std::string impostor = CheckByteImpostor(archive);
    Reopen(entries);
    std::strcpy(g_Setup.CurrentPassword, c.remembered ? impostor.c_str() : "");
    if (!c.remembered) standin::ScriptDialog("DLG_PASS", {standin::Type(101, impostor), standin::Press(1)});
    standin::ScriptDialog("DLG_PASS", {standin::Type(101, "right"), standin::Press(1)});
    Extract();
    EXPECT_TRUE(g_Setup.Succeeded);
    EXPECT_EQ(Boxes(), Strings{});
    EXPECT_EQ(standin::DialogResults("DLG_PASS").size(), c.remembered ? 1u : 2u);
    EXPECT_EQ(Content("locked.txt"), Text(5000));
    EXPECT_EQ(Recorded(), (Strings{W("locked.txt"), W("after.txt")})) << "the failed attempt is not recorded";
    EXPECT_STREQ(g_Setup.CurrentPassword, "right");
  }
}

TEST_F(ExtractTest, ThreePasswordsThatPassOnlyTheCheckByteLeaveNothingAndFailTheRun) {
  std::vector<ArchiveEntry> entries = {File("locked.txt", Text(5000), 0, "right"), File("after.txt", "2")};
  std::string impostor = CheckByteImpostor(packer::BuildArchive(entries));
  Open(entries);
  for (int i = 0; i < 3; ++i) standin::ScriptDialog("DLG_PASS", {standin::Type(101, impostor), standin::Press(1)});
  Extract();
  EXPECT_EQ(standin::DialogResults("DLG_PASS").size(), 3u);
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{kExtractError}) << "one message, from the end of the walk";
  EXPECT_EQ(WorkTree(), Strings{"after.txt"}) << "nothing of the three attempts stays";
  EXPECT_EQ(Recorded(), Strings{W("after.txt")});
}

TEST_F(ExtractTest, CancellingThePasswordDialogAbandonsTheRunSilently) {
  Open({File("first.txt", "1"), File("locked.txt", "x", 0, "pw"), File("after.txt", "2")});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "typed"), standin::Press(2)});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(WorkTree(), Strings{"first.txt"});
  EXPECT_EQ(Status(), Strings{Progress("first.txt")});
  EXPECT_STREQ(g_Setup.CurrentPassword, "");
}

TEST_F(ExtractTest, CheckByteOfAnEntryWithDescriptorComesFromItsTime) {
  // The CRC's high byte and the time's high byte differ, so only the right rule passes.
  ArchiveEntry stored = File("s.txt", "stored and encrypted", 0, "pw");
  ArchiveEntry deflated = File("d.txt", Text(2000), 6, "pw");
  for (ArchiveEntry* e : {&stored, &deflated}) {
    e->data_descriptor = true;
    e->dos_time = 0x9ABC;
    ASSERT_NE(packer::Crc32(e->data) >> 24, 0x9Au);
  }
  Open({stored, deflated});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "pw"), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(standin::DialogResults("DLG_PASS").size(), 1u);
  EXPECT_EQ(Content("s.txt"), "stored and encrypted");
  EXPECT_EQ(Content("d.txt"), Text(2000));
}

TEST_F(ExtractTest, TypedPasswordIsCutTo79Characters) {
  std::string typed(100, 'p');
  for (std::size_t i = 0; i < typed.size(); ++i) typed[i] = static_cast<char>('!' + i % 90);
  Open({File("a.txt", "alpha", 0, typed.substr(0, 79))});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, typed), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(std::string(g_Setup.CurrentPassword), typed.substr(0, 79));
}

TEST_F(ExtractTest, EncryptedEntryOfItsHeaderAloneIsAnEmptyFile) {
  ArchiveEntry tiny = File("tiny.txt", "", 0, "pw");
  Open({tiny});
  standin::ScriptDialog("DLG_PASS", {standin::Type(101, "pw"), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(Content("tiny.txt"), "");
}

// --- existing files ---------------------------------------------------------------

// In a fresh working folder a name exists only when the package holds it twice.
TEST_F(ExtractTest, PromptNamesTheFileAndYesReplacesIt) {
  SetTitle("My Setup");
  Open(
      {File("old.txt", "old"), File("dir/older.txt", "older"), File("old.txt", "new"), File("dir/older.txt", "newer")});
  standin::ScriptDialog("FileExist", {standin::Press(1)});
  standin::ScriptDialog("FileExist", {standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << ::testing::PrintToString(Boxes());
  EXPECT_EQ(standin::ControlTexts("FILEEXIST", 101),
            (Strings{"old.txt already exists - overwrite ?", "older.txt already exists - overwrite ?"}));
  EXPECT_EQ(Content("old.txt"), "new");
  EXPECT_EQ(Content("dir/older.txt"), "newer");
  EXPECT_EQ(Recorded(), (Strings{W("old.txt"), W("dir\\older.txt"), W("old.txt"), W("dir\\older.txt")}));
  EXPECT_EQ(g_Setup.OverwriteMode, 2) << "asked again for every file";
  // The replacement is recorded as what stands at the name now (the copy it
  // replaced was deleted), so Close deletes it.
  struct stat now;
  ASSERT_EQ(stat(Work("dir/older.txt").c_str(), &now), 0);
  EXPECT_EQ(g_Setup.ExtractedFiles.Ids[3].IndexLow, static_cast<DWORD>(now.st_ino));
}

TEST_F(ExtractTest, NoKeepsTheFirstCopyAndTheRunSucceeds) {
  Open({File("old.txt", "old"), File("old.txt", "new")});
  standin::ScriptDialog("FileExist", {standin::Press(2)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(Content("old.txt"), "old");
  EXPECT_EQ(Recorded(), Strings{W("old.txt")});
  EXPECT_EQ(Status(), Strings{Progress("old.txt")});
}

TEST_F(ExtractTest, DontAskAgainAppliesTheAnswerToEveryLaterFile) {
  struct Case {
    const char* what;
    int button;
    std::string expected;
    std::uint8_t mode;
  } cases[] = {{"ticked Yes", 1, "new", 0}, {"ticked No", 2, "old", 1}};
  for (const Case& c : cases) {
    Fresh();
    Reopen({File("a.txt", "old"), File("b.txt", "old"), File("c.txt", "old"), File("a.txt", "new"),
            File("b.txt", "new"), File("c.txt", "new")});
    standin::ScriptDialog("FileExist", {standin::Tick(401), standin::Press(c.button)});
    Extract();
    EXPECT_TRUE(g_Setup.Succeeded) << c.what;
    EXPECT_EQ(standin::DialogResults("FILEEXIST").size(), 1u) << c.what;
    EXPECT_EQ(g_Setup.OverwriteMode, c.mode) << c.what;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(Content(name), c.expected) << c.what;
  }
}

TEST_F(ExtractTest, OverwriteModeDecidesWithoutAsking) {
  struct Case {
    std::uint8_t mode;
    std::string expected;
    std::size_t recorded;
  } cases[] = {{0, "new", 2}, {1, "old", 1}};
  for (const Case& c : cases) {
    Fresh();
    Reopen({File("f.txt", "old"), File("f.txt", "new")});
    g_Setup.OverwriteMode = c.mode;
    Extract();
    EXPECT_TRUE(g_Setup.Succeeded);
    EXPECT_EQ(Content("f.txt"), c.expected) << int(c.mode);
    EXPECT_EQ(Recorded().size(), c.recorded) << int(c.mode);
    EXPECT_EQ(standin::DialogResults("FILEEXIST").size(), 0u);
  }
}

// --- the failure table ---------------------------------------------------------------

TEST_F(ExtractTest, FailureTable) {
  struct Case {
    const char* what;
    std::function<void(ExtractTest*)> before;  // prepares the drive and the stand-in
    ArchiveEntry entry;                         // between "first.txt" and "after.txt"
    Strings boxes;
    Strings status_tail;  // the last lines of control 3002
    bool recorded;        // the entry's file stays recorded
    bool after_written;   // the walk went on
  };
  ArchiveEntry unknown = File("m.bin", "abc");
  unknown.method = 12;
  ArchiveEntry bad_crc = File("crc.bin", "abc");
  bad_crc.crc = 0x12345678;
  ArchiveEntry bad_deflate = File("bad.bin", Text(3000), 6);
  bad_deflate.raw_data = packer::Bytes{0xFF, 0xFF, 0xFF, 0xFF};  // block type 3: invalid
  Case cases[] = {
      {"unknown compression method",
       nullptr,
       unknown,
       {"Unknown compression type | Error"},
       {Progress("m.bin")},
       true,
       false},
      {"CRC differs", nullptr, bad_crc, {kExtractError}, {Progress("crc.bin")}, true, false},
      {"damaged deflate data", nullptr, bad_deflate, {kExtractError}, {Progress("bad.bin")}, true, false},
      {"disk full: short write",
       [](ExtractTest*) { standin::LimitDiskSpace(1 + 1000); },
       File("big.bin", Binary(5000, 3)),
       {kExtractError},
       {Progress("big.bin")},
       true,
       false},
      {"disk full while inflating",
       [](ExtractTest*) { standin::LimitDiskSpace(1 + 1000); },
       File("big.txt", Text(50000), 6),
       {kExtractError},
       {Progress("big.txt")},
       true,
       false},
      // Another process of the user puts something into the fresh folder: never
      // written through, never kept, never replaced.
      {"a file stands where a folder must be made",
       [](ExtractTest*) { PlantOnceMade("blocker", "file"); },
       File("blocker/x.txt", "x"),
       {kExtractError},
       {"Error extracting file(s)."},
       false,
       false},
      {"a folder the run did not make stands on the way",
       [](ExtractTest*) { PlantOnceMade("planted", "", true); },
       File("planted/x.txt", "x"),
       {W("planted") + " | Error in directory ..", kExtractError},
       {"Error extracting file(s)."},
       false,
       false},
      {"directory entry where a file stands",
       [](ExtractTest*) { PlantOnceMade("blocker", "file"); },
       Directory("blocker/"),
       {kExtractError},
       {"Error extracting file(s)."},
       false,
       false},
      {"a file stands above a directory that must go: that one is missing",
       [](ExtractTest*) { PlantOnceMade("blocker", "file"); },
       File("blocker/sub/x.txt", "x"),
       {W("blocker\\sub") + " | Error in directory ..", kExtractError},
       {"Error extracting file(s)."},
       false,
       false},
      {"a file the run did not write stands at the name, even with overwriting on",
       [](ExtractTest*) {
         PlantOnceMade("ro.txt", "planted");
         core::g_Setup.OverwriteMode = 0;
       },
       File("ro.txt", "new"),
       {W("ro.txt") + " | Cannot open file ..", kExtractError},
       {"Error extracting file(s)."},
       false,
       false},
      {"a folder the run did not make stands at the name",
       [](ExtractTest*) {
         PlantOnceMade("d", "", true);
         core::g_Setup.OverwriteMode = 0;
       },
       File("d", "x"),
       {W("d") + " | Cannot open file ..", kExtractError},
       {"Error extracting file(s)."},
       false,
       false},
      {"closing fails: reported, the run goes on",
       [](ExtractTest*) { standin::FailFileClose(true); },
       File("c.txt", "c"),
       {W("first.txt") + " | Cannot close the file", W("c.txt") + " | Cannot close the file",
        W("after.txt") + " | Cannot close the file"},
       {Progress("after.txt")},
       true,
       true},
  };
  for (const Case& c : cases) {
    Fresh();
    Reopen({File("first.txt", "1"), c.entry, File("after.txt", "2")});
    if (c.before) c.before(this);
    g_Setup.ExitCode = core::kExitFailed;  // as the main dialog sets it before the walk
    Extract();
    standin::FailFileClose(false);
    standin::LimitDiskSpace(-1);
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    // A deployment tool learns why: a full disk is told by its own exit code.
    bool disk_full = std::string(c.what).rfind("disk full", 0) == 0;
    EXPECT_EQ(g_Setup.ExitCode, disk_full ? core::kExitDiskFull : core::kExitFailed) << c.what;
    if (c.entry.name == "ro.txt") {
      EXPECT_EQ(Content("ro.txt"), "planted") << c.what << ": never written through";
    }
    EXPECT_EQ(g_Setup.Succeeded, c.after_written) << c.what;
    Strings status = Status();
    ASSERT_GE(status.size(), c.status_tail.size()) << c.what;
    EXPECT_EQ(Strings(status.end() - c.status_tail.size(), status.end()), c.status_tail) << c.what;
    Strings recorded = Recorded();
    bool has_entry = std::find(recorded.begin(), recorded.end(), W(c.entry.name)) != recorded.end();
    EXPECT_EQ(has_entry, c.recorded) << c.what;
    EXPECT_EQ(Exists("after.txt"), c.after_written) << c.what;
    EXPECT_EQ(Content("first.txt"), "1") << c.what;
  }
}

TEST_F(ExtractTest, FileOfAnUnknownMethodIsClosedEmptyWithItsTime) {
  ArchiveEntry unknown = File("m.bin", "abc");
  unknown.method = 14;
  unknown.dos_date = (30 << 9) | (6 << 5) | 15;  // 2010-06-15 00:00:00
  Open({unknown});
  Extract();
  struct stat info;
  ASSERT_EQ(stat(Work("m.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
  EXPECT_EQ(info.st_mtime, 1276560000);
}

TEST_F(ExtractTest, WorkDirIsMadeButNeverItsParents) {
  rmdir(Host("C:\\TEMP").c_str());
  Open({File("a.txt", "a")});
  Extract();
  EXPECT_FALSE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), (Strings{std::string(core::kTextNoWorkFolder) + "\r\nC:\\TEMP\\ | Error"}));
  EXPECT_FALSE(testenv::HostExists(Host("C:\\TEMP")));
  EXPECT_EQ(CreatedDirs(), Strings{});
  mkdir(Host("C:\\TEMP").c_str(), 0755);  // what the fixture's final check expects
}

}  // namespace
