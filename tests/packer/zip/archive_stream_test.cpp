// The streaming writer of pellmor-pack build: the CRC-32 and the joining of
// deflate pieces against zlib; one thread and many give the same bytes;
// files of one piece come out as the in-memory writer makes them; long files,
// deflated, stored or encrypted in place, read back sound with the installer's
// own code; a package past the size limit is measured without being written;
// a file that changes between its two reads is refused.
#include "packer/zip/archive_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "packer/zip/archive_comment.h"
#include "packer/zip/crc32.h"
#include "packer/zip/deflate_join.h"
#include "packer/zip/dos_time.h"
#include "packer/build/package_build.h"
#include "packer/read/package_reader.h"
#include "packer/zip/package_writer.h"
#include "packer/pe/signing.h"
#include "packer/build/source_tree.h"
#include "support/test_env.h"

namespace packer {
namespace {

Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// Lines of words: deflates to about a third, with matches at every distance.
Bytes TextBytes(std::size_t n, std::uint32_t seed) {
  static const char* const kWords[] = {"package", "installer", "stub", "archive", "entry", "deflate",
                                       "the", "of", "and", "a", "window", "folder", "file", "setup"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < n) {
    text += kWords[random() % 14];
    text += random() % 9 ? " " : std::to_string(random() % 1000) + "\n";
  }
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

Bytes Inflate(const Bytes& stream, std::size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(expected + 1);
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int status = inflate(&z, Z_FINISH);
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

Bytes Deflated(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

TEST(Crc32Test, MatchesZlibAtEveryLengthAlignmentAndCut) {
  Bytes data = RandomBytes(5000, 7);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t length : {0, 1, 7, 8, 9, 15, 16, 63, 1000, 4990}) {
      const std::uint8_t* p = data.data() + offset;
      std::uint32_t want = static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(length)));
      EXPECT_EQ(Crc32Update(0, p, length), want) << offset << "+" << length;
      std::size_t cut = length / 3;
      std::uint32_t a = Crc32Update(0, p, cut);
      std::uint32_t b = Crc32Update(0, p + cut, length - cut);
      EXPECT_EQ(Crc32Update(a, p + cut, length - cut), want) << "chained at " << cut;
      EXPECT_EQ(Crc32Combine(a, b, length - cut), want) << "combined at " << cut;
    }
  }
  // Lengths past what a 32-bit zlib offset holds: combining is associative
  // whichever way the lengths are split.
  const std::uint64_t long_length = std::uint64_t{3} << 30, short_length = 12345;
  const std::uint32_t a = 0x12345678, b = 0x9ABCDEF0, c = 0x0F1E2D3C;
  EXPECT_EQ(Crc32Combine(Crc32Combine(a, b, long_length), c, short_length),
            Crc32Combine(a, Crc32Combine(b, c, short_length), long_length + short_length));
}

// Every piece but the last made joinable, all joined: one stream that zlib
// inflates to the whole. The cases are many enough that the pieces end at
// every bit of a byte, both where the stored block's header fits the padding
// and where it takes a byte of its own.
TEST(DeflateJoinTest, JoinedPiecesInflateToTheWholeAtEveryBitEnd) {
  std::set<unsigned> ends_seen;
  for (int level : {1, 6, 9, 12}) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
      std::size_t piece = 1000 + seed * 997;
      Bytes whole = TextBytes(piece * 2, seed);
      Bytes noise = RandomBytes(piece / 2, seed);
      whole.insert(whole.end(), noise.begin(), noise.end());  // a piece that deflating cannot shrink
      whole.insert(whole.end(), piece, 0);                    // one of a single long match
      whole.push_back('!');                                   // and a last piece of one byte
      Bytes joined;
      for (std::size_t at = 0; at < whole.size(); at += piece) {
        std::size_t n = std::min(piece, whole.size() - at);
        Bytes stream = Deflated(Bytes(whole.begin() + at, whole.begin() + at + n), level);
        if (at + n < whole.size()) {
          unsigned end_bits = 99;
          ASSERT_TRUE(MakeJoinable(&stream, &end_bits)) << "level " << level << " seed " << seed;
          ends_seen.insert(end_bits);
        }
        joined.insert(joined.end(), stream.begin(), stream.end());
      }
      EXPECT_EQ(Inflate(joined, whole.size()), whole) << "level " << level << " seed " << seed;
    }
  }
  EXPECT_EQ(ends_seen.size(), 8u) << "the cases reach only some of the eight bit positions";
}

TEST(DeflateJoinTest, RefusesWhatIsNoSingleCompleteStream) {
  Bytes good = Deflated(TextBytes(5000, 3), 6);
  Bytes cut = good;
  cut.pop_back();
  Bytes trailing = good;
  trailing.push_back(0);
  const std::pair<const char*, Bytes> cases[] = {
      {"nothing", {}},
      {"a reserved block type", {0x07, 0x00}},  // BFINAL 1, BTYPE 11
      {"a stream cut short", cut},
      {"a byte after the stream", trailing},
  };
  for (const auto& [what, bytes] : cases) {
    Bytes stream = bytes;
    EXPECT_FALSE(MakeJoinable(&stream)) << what;
    EXPECT_EQ(stream, bytes) << what << ": changed";
  }
}

// A folder of files and a package made of it, with the knobs of the writer
// turned down so that small files take the paths of large ones.
class StreamingBuildTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kPiece = 64 * 1024;

  void SetUp() override {
    char pattern[] = "/tmp/pellmor-stream-XXXXXX";
    dir_ = mkdtemp(pattern);
    testenv::WriteHostFile(dir_ + "/stub.exe", std::string("MZ stand-in stub"));
    mkdir((dir_ + "/src").c_str(), 0755);
  }
  void TearDown() override {
    std::system(("rm -rf '" + dir_ + "'").c_str());
    // Build tested its package with the installer's code, which released the run's state.
    testenv::ResetSetupState();
  }

  void Add(const std::string& name, const Bytes& data) {
    std::string path = dir_ + "/src/" + name;
    std::system(("mkdir -p \"$(dirname '" + path + "')\"").c_str());
    testenv::WriteHostFile(path, data);
    files_.push_back({name, data});
  }

  // Files of one piece; pieces that end on the piece size and one past it;
  // a long file that deflates, a long one that does not (stored after all);
  // an empty file and an empty folder.
  void AddTree() {
    Add("setup.inf", Bytes{'[', 'V', 'e', 'r', 's', 'i', 'o', 'n', ']', '\r', '\n'});
    Add("docs/text.txt", TextBytes(20000, 1));
    Add("docs/one-piece.txt", TextBytes(kPiece, 2));
    Add("docs/two-pieces.txt", TextBytes(2 * kPiece, 3));
    Add("docs/one-byte-more.txt", TextBytes(kPiece + 1, 4));
    Add("long/text.txt", TextBytes(9 * kPiece + 12345, 5));
    Add("long/noise.bin", RandomBytes(4 * kPiece + 99, 6));
    Add("short/noise.bin", RandomBytes(5000, 7));
    Add("empty.txt", {});
    mkdir((dir_ + "/src/nothing").c_str(), 0755);
  }

  Bytes BuildWith(unsigned threads, std::size_t piece, const std::string& password = "",
                  const std::string& name = "Setup.exe") {
    BuildOptions options;
    options.source = dir_ + "/src";
    options.output = dir_ + "/" + name;
    options.stub = dir_ + "/stub.exe";
    options.title = "Streamed";
    if (!password.empty()) options.password = password;
    BuildContext context;
    context.threads = threads;
    context.piece_size = piece;
    context.source_date_epoch = 1700000000;
    Failure f = Build(options, context);
    EXPECT_EQ(f.code, 0) << f.message;
    std::string bytes = testenv::ReadHostFile(options.output);
    return Bytes(bytes.begin(), bytes.end());
  }

  ReadResult Read(ReadMode mode, const std::string& name, const std::string& password = "") {
    ReadRequest request;
    request.mode = mode;
    request.package_path = dir_ + "/" + name;
    request.password = password;
    request.extract_dir = dir_ + "/out-" + name;
    ReadResult result;
    EXPECT_TRUE(ReadPackage(request, &result));
    return result;
  }

  void ExpectExtractedWhole(const std::string& name) {
    for (const auto& [file, data] : files_) {
      std::string got = testenv::ReadHostFile(dir_ + "/out-" + name + "/" + file);
      EXPECT_TRUE(got == std::string(data.begin(), data.end())) << file << " differs after extraction";
    }
    struct stat info;
    EXPECT_EQ(stat((dir_ + "/out-" + name + "/nothing").c_str(), &info), 0) << "the empty folder";
  }

  static std::string Problems(const ReadResult& r) {
    std::string all;
    for (const std::string& p : r.problems) all += p + "\n";
    return all;
  }

  const EntryView* Find(const ReadResult& r, const std::string& name) {
    for (const EntryResult& e : r.entries)
      if (e.entry.name == name) return &e.entry;
    ADD_FAILURE() << name << " is not in the package";
    return nullptr;
  }

  std::string dir_;
  std::vector<std::pair<std::string, Bytes>> files_;
};

TEST_F(StreamingBuildTest, OneThreadAndManyGiveTheSameBytes) {
  AddTree();
  Bytes one = BuildWith(1, kPiece, "", "one.exe");
  Bytes four = BuildWith(4, kPiece, "", "four.exe");
  ASSERT_FALSE(one.empty());
  EXPECT_TRUE(one == four) << "1 thread: " << one.size() << " bytes, 4 threads: " << four.size();
  EXPECT_TRUE(BuildWith(3, kPiece, "", "again.exe") == one) << "a second build differs";
}

TEST_F(StreamingBuildTest, LongFilesReadBackSoundAndWhole) {
  AddTree();
  BuildWith(2, kPiece);
  ReadResult test = Read(ReadMode::Test, "Setup.exe");
  EXPECT_TRUE(test.problems.empty()) << Problems(test);
  if (const EntryView* e = Find(test, "long/text.txt")) {
    EXPECT_EQ(e->method, 8) << "a long file that deflates is one deflate stream";
    EXPECT_LT(e->compressed, e->uncompressed);
    EXPECT_EQ(e->uncompressed, 9 * kPiece + 12345);
  }
  if (const EntryView* e = Find(test, "long/noise.bin")) {
    EXPECT_EQ(e->method, 0) << "a long file that does not deflate is stored";
    EXPECT_EQ(e->compressed, e->uncompressed);
  }
  if (const EntryView* e = Find(test, "short/noise.bin")) {
    EXPECT_EQ(e->method, 0);
  }
  if (const EntryView* e = Find(test, "docs/one-piece.txt")) {
    EXPECT_EQ(e->method, 8);
  }
  ReadResult extract = Read(ReadMode::Extract, "Setup.exe");
  EXPECT_TRUE(extract.problems.empty()) << Problems(extract);
  ExpectExtractedWhole("Setup.exe");
}

TEST_F(StreamingBuildTest, EncryptedLongFilesReadBackWithThePasswordOnly) {
  AddTree();
  BuildWith(2, kPiece, "sesame");
  ReadResult right = Read(ReadMode::Extract, "Setup.exe", "sesame");
  EXPECT_TRUE(right.problems.empty()) << Problems(right);
  ExpectExtractedWhole("Setup.exe");
  for (const char* name : {"long/text.txt", "long/noise.bin", "docs/text.txt", "empty.txt"}) {
    if (const EntryView* e = Find(right, name)) {
      EXPECT_TRUE(e->encrypted()) << name;
    }
  }
  if (const EntryView* e = Find(right, "long/noise.bin")) {
    EXPECT_EQ(e->compressed, e->uncompressed + 12);
  }
  if (const EntryView* e = Find(right, "empty.txt")) {
    EXPECT_EQ(e->compressed, 12u);
  }
  ReadResult wrong = Read(ReadMode::Test, "Setup.exe", "open sesame");
  EXPECT_FALSE(wrong.problems.empty()) << "a wrong password passed";
}

// Each file of one piece is deflated whole and kept only when smaller, as the
// in-memory writer does: the same package, byte for byte.
TEST_F(StreamingBuildTest, OnePieceFilesAreWhatTheInMemoryWriterMakes) {
  AddTree();
  Bytes streamed = BuildWith(2, kPieceSize);

  std::vector<SourceItem> items;
  ScanReport report;
  ASSERT_TRUE(ScanSource(dir_ + "/src", ScanOptions{}, &items, &report));
  std::vector<ArchiveEntry> entries;
  DosTime when = ToDosTime(1700000000);
  for (const SourceItem& item : items) {
    ArchiveEntry e;
    e.name = item.relative;
    e.dos_time = when.time;
    e.dos_date = when.date;
    if (!item.directory) {
      std::string data = testenv::ReadHostFile(item.host_path);
      e.data.assign(data.begin(), data.end());
      e.level = !e.data.empty() && Deflate(e.data, kDefaultLevel).size() < e.data.size() ? kDefaultLevel : 0;
    }
    entries.push_back(e);
  }
  PackageFields fields;
  fields.title = "Streamed";
  fields.inf = "><setup.inf";
  fields.extra = ExtensionRecord(Engine::Bits32);  // every package built starts its extra data with it
  CodePage page;
  std::string error;
  ASSERT_TRUE(CodePage::Open("1252", &page, &error));
  Bytes archive = BuildArchive(entries, ArchiveComment(page), 1, static_cast<std::uint32_t>(ArchiveBaseOf(fields)));
  Bytes stub = {'M', 'Z', ' ', 's', 't', 'a', 'n', 'd', '-', 'i', 'n', ' ', 's', 't', 'u', 'b'};
  Bytes in_memory;
  ASSERT_TRUE(BuildPackage(stub, fields, archive, &in_memory, &error)) << error;
  EXPECT_EQ(streamed.size(), in_memory.size());
  EXPECT_TRUE(streamed == in_memory) << "the streamed package differs from the in-memory one";
}

// The writer on its own, into a file that begins with a package's head.
class ArchiveStreamTest : public StreamingBuildTest {
 protected:
  std::vector<StreamEntry> Entries() {
    std::vector<StreamEntry> entries;
    for (const auto& [name, data] : files_) {
      StreamEntry e;
      e.name = name;
      e.host_path = dir_ + "/src/" + name;
      e.shown = name;
      e.size_hint = data.size();
      entries.push_back(e);
    }
    return entries;
  }

  // The package's bytes; `end` the length the writer reports.
  Bytes Stream(const std::vector<StreamEntry>& entries, const StreamSettings& settings, Failure* failure = nullptr,
               std::uint64_t* end = nullptr) {
    PackageFields fields;
    fields.inf = "><setup.inf";
    Bytes head;
    std::string error;
    EXPECT_TRUE(BuildPackageHead({'M', 'Z'}, fields, &head, &error));
    std::string path = dir_ + "/streamed.exe";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    StreamResult result;
    Failure f = WriteArchiveStream(fd, head.size(), entries, settings, &result);
    close(fd);
    if (failure) *failure = f;
    else EXPECT_EQ(f.code, 0) << f.message;
    if (end) *end = result.end;
    std::string bytes = testenv::ReadHostFile(path);
    return Bytes(bytes.begin(), bytes.end());
  }
};

// Pieces held to one at a time (each read waits for the writer) or as many as
// fit: the bytes are the same.
TEST_F(ArchiveStreamTest, TheBytesDoNotDependOnHowManyPiecesAreInFlight) {
  AddTree();
  StreamSettings s;
  s.piece_size = kPiece;
  s.threads = 3;
  s.bytes_in_flight = 1;
  Bytes tight = Stream(Entries(), s);
  s.bytes_in_flight = 0;
  s.threads = 1;
  Bytes loose = Stream(Entries(), s);
  ASSERT_GT(tight.size(), 9 * kPiece / 4);
  EXPECT_TRUE(tight == loose);
  ReadResult test = Read(ReadMode::Test, "streamed.exe");
  EXPECT_TRUE(test.problems.empty()) << Problems(test);
}

// Past the limit nothing more is written, and the length the package would
// have had is still counted to the byte: the long file stored after all too.
TEST_F(ArchiveStreamTest, APackagePastTheLimitIsMeasuredNotWritten) {
  AddTree();
  StreamSettings s;
  s.piece_size = kPiece;
  std::uint64_t whole = 0;
  Bytes full = Stream(Entries(), s, nullptr, &whole);
  ASSERT_EQ(whole, full.size());
  for (std::uint64_t limit : {whole / 3, whole / 2, whole - 1}) {
    s.limit = limit;
    std::uint64_t measured = 0;
    Bytes cut = Stream(Entries(), s, nullptr, &measured);
    EXPECT_EQ(measured, whole) << "limit " << limit;
    EXPECT_LE(cut.size(), limit) << "written past the limit " << limit;
  }
  s.limit = whole;
  std::uint64_t measured = 0;
  EXPECT_TRUE(Stream(Entries(), s, nullptr, &measured) == full) << "a package of exactly the limit is written whole";
}

// With signing ahead the comment takes the blanks that make the file a
// multiple of 8 bytes, exactly as AlignForSigning lengthens a whole package.
TEST_F(ArchiveStreamTest, AlignedForSigningAsTheWholePackageWouldBe) {
  for (std::size_t extra = 0; extra < 8; ++extra) {
    SCOPED_TRACE("file of " + std::to_string(extra) + " bytes");
    files_.clear();
    Add("setup.inf", Bytes(extra, 'x'));
    StreamSettings s;
    s.comment = "Pellmor package, code page 1252";
    Bytes plain = Stream(Entries(), s);
    s.align_for_signing = true;
    Bytes aligned = Stream(Entries(), s);
    AlignForSigning(&plain);
    EXPECT_EQ(aligned.size() % 8, 0u);
    EXPECT_TRUE(aligned == plain);
  }
}

// A long file that does not deflate is read twice; when the second read
// differs from the first, the build stops rather than pack either. A pipe
// stands for the file: each time it is opened it delivers other bytes. The
// feeder waits for each reader to go before it serves the next open, and
// answers any open until the writer is done, so no order of events hangs.
TEST_F(ArchiveStreamTest, AFileThatChangesBetweenItsReadsIsRefused) {
  std::string pipe = dir_ + "/src/changing.bin";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::atomic<bool> finished{false};
  auto old_handler = std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early gives EPIPE
  std::thread feeder([&] {
    for (std::uint32_t round = 1; !finished;) {
      int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // fails while no reader has the pipe open
      if (fd < 0) {
        usleep(1000);
        continue;
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      Bytes data = round <= 2 ? RandomBytes(3 * kPiece, round) : Bytes();
      ++round;
      for (std::size_t at = 0; at < data.size();) {
        ssize_t put = write(fd, data.data() + at, data.size() - at);
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      close(fd);
      for (int probe; !finished && (probe = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; usleep(1000))
        close(probe);
    }
  });
  StreamEntry e;
  e.name = "changing.bin";
  e.host_path = pipe;
  StreamSettings s;
  s.piece_size = kPiece;
  Failure f;
  Stream({e}, s, &f);
  finished = true;
  feeder.join();
  std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(f.code, kExitIo);
  EXPECT_NE(f.message.find("changed while it was packed"), std::string::npos) << f.message;
}

// A file that changes while it is read stops the build, whatever its entry:
// one piece or several, stored or deflated. The change comes between two
// reads of the writer (the test hook after each piece): a byte appended, the
// file cut short, or the same bytes with a new modification time.
TEST_F(ArchiveStreamTest, AFileThatChangesWhileItIsReadIsRefused) {
  struct Change {
    const char* what;
    void (*apply)(const std::string& path);
  } const changes[] = {
      {"a byte appended", [](const std::string& path) { std::ofstream(path, std::ios::app) << 'x'; }},
      {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100), 0); }},
      {"touched", [](const std::string& path) {
         struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  struct Shape {
    const char* what;
    std::size_t size;
    int level;
  } const shapes[] = {
      {"one piece, deflated", kPiece / 2, 9},
      {"one piece, stored", kPiece / 2, 0},
      {"long, deflated", 5 * kPiece + 7, 9},
      {"long, stored", 5 * kPiece + 7, 0},
  };
  for (const Shape& shape : shapes) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(shape.what) + ", " + change.what);
      files_.clear();
      Add("setup.inf", TextBytes(100, 1));
      Add("changing.txt", TextBytes(shape.size, 7));
      std::string path = dir_ + "/src/changing.txt";
      StreamSettings s;
      s.piece_size = kPiece;
      s.level = shape.level;
      bool changed = false;
      s.after_read = [&](std::size_t entry, std::uint64_t) {
        if (entry == 1 && !changed) {
          changed = true;
          change.apply(path);
        }
      };
      Failure f;
      Stream(Entries(), s, &f);
      EXPECT_TRUE(changed);
      EXPECT_EQ(f.code, kExitIo);
      EXPECT_EQ(f.message, "the file " + path + " changed while it was packed; nothing was written");
    }
  }
  // Unchanged, the same files pack (the hook alone changes nothing).
  files_.clear();
  Add("setup.inf", TextBytes(100, 1));
  Add("changing.txt", TextBytes(5 * kPiece + 7, 7));
  StreamSettings s;
  s.piece_size = kPiece;
  s.after_read = [](std::size_t, std::uint64_t) {};
  Failure f;
  Stream(Entries(), s, &f);
  EXPECT_EQ(f.code, 0) << f.message;
}

// More entries than the end record counts: the ZIP64 end record and its
// locator stand between the directory and the end record, offsets from the
// start of the file; the end record (with the comment) still ends the file,
// so the integrity check passes, and list and test read every entry. At
// 65535 entries the end record alone ends the archive, right behind the
// directory.
TEST_F(ArchiveStreamTest, MoreThan65535EntriesGetTheZip64EndRecords) {
  auto le = [](const Bytes& b, std::uint64_t at, int bytes) {
    std::uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | b[static_cast<std::size_t>(at) + static_cast<std::size_t>(k)];
    return v;
  };
  const std::string comment = "Pellmor package, code page 1252";
  for (std::size_t count : {std::size_t{65535}, std::size_t{70001}}) {
    SCOPED_TRACE(std::to_string(count) + " entries");
    // The INF, then a folder and nine files of one byte in it, ten entries at a time.
    std::vector<StreamEntry> entries(1);
    entries[0].name = "setup.inf";
    entries[0].data = "[Version]\r\n";
    for (std::size_t i = 0; entries.size() < count; ++i) {
      StreamEntry e;
      e.directory = i % 10 == 0;
      e.name = "d" + std::to_string(i / 10) + "/" + (e.directory ? "" : "f" + std::to_string(i % 10));
      if (!e.directory) e.data = std::string(1, static_cast<char>('a' + i % 26));
      e.shown = e.name;
      entries.push_back(std::move(e));
    }
    StreamSettings s;
    s.level = 0;
    s.comment = comment;
    Bytes package = Stream(entries, s);
    ASSERT_GT(package.size(), count * 30);
    const std::uint64_t record = package.size() - 22 - comment.size();
    ASSERT_EQ(le(package, record, 4), 0x06054b50u);
    const bool zip64 = count > 65535;
    EXPECT_EQ(le(package, record + 10, 2), zip64 ? 0xFFFFu : count);
    std::uint64_t directory_size = le(package, record + 12, 4), directory_offset = le(package, record + 16, 4);
    std::uint64_t directory_end = record;
    if (zip64) {
      const std::uint64_t locator = record - 20, zip64_record = locator - 56;
      EXPECT_EQ(le(package, locator, 4), 0x07064b50u);
      EXPECT_EQ(le(package, locator + 8, 8), zip64_record) << "the locator names the record from the file's start";
      ASSERT_EQ(le(package, zip64_record, 4), 0x06064b50u);
      EXPECT_EQ(le(package, zip64_record + 32, 8), count);
      EXPECT_EQ(le(package, zip64_record + 40, 8), directory_size);
      EXPECT_EQ(le(package, zip64_record + 48, 8), directory_offset);
      directory_end = zip64_record;
    }
    EXPECT_EQ(directory_offset + directory_size, directory_end) << "the directory ends where the records begin";
    EXPECT_EQ(le(package, directory_offset, 4), 0x02014b50u) << "a directory header at the recorded offset";

    for (ReadMode mode : {ReadMode::List, ReadMode::Test}) {
      ReadResult read = Read(mode, "streamed.exe");
      EXPECT_TRUE(read.problems.empty()) << Problems(read);
      EXPECT_TRUE(read.header.size_check_passed);
      ASSERT_EQ(read.entries.size(), count);
      EXPECT_EQ(read.end_record_entries, static_cast<long>(count));
      EXPECT_EQ(read.end_record.zip64, zip64);
      EXPECT_EQ(read.end_record.origin, OffsetOrigin::File);
      EXPECT_EQ(read.end_record.comment, comment);
      EXPECT_EQ(read.central_offset, static_cast<std::int64_t>(directory_offset));
      EXPECT_EQ(read.entries.back().entry.name, entries.back().name);
      EXPECT_EQ(read.entries.back().status, EntryStatus::Ok);
    }
  }
}

// An entry's bytes given in memory (the INF converted to UTF-16) are packed
// instead of the file's, in one piece or several.
TEST_F(ArchiveStreamTest, BytesGivenInMemoryArePackedInsteadOfTheFile) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, 3 * kPiece + 5}) {
    SCOPED_TRACE(size);
    files_.clear();
    Add("setup.inf", TextBytes(100, 1));
    std::vector<StreamEntry> entries = Entries();
    Bytes given = TextBytes(size, 9);
    entries[0].data = std::string(given.begin(), given.end());
    StreamSettings s;
    s.piece_size = kPiece;
    Stream(entries, s);
    ReadResult read = Read(ReadMode::Extract, "streamed.exe");
    EXPECT_TRUE(read.problems.empty()) << Problems(read);
    EXPECT_EQ(testenv::ReadHostFile(dir_ + "/out-streamed.exe/setup.inf"), std::string(given.begin(), given.end()));
  }
}

}  // namespace
}  // namespace packer
