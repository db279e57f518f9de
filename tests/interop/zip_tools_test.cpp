// Archives made at test time by tools nobody here wrote (Info-ZIP zip, 7-Zip,
// bsdtar, Python's zipfile), appended unchanged behind a package header and
// extracted by ExtractArchive: the tree must come out byte-identical, with each
// file's time, or, for the archive shapes the walk cannot follow, the run must
// fail with its message instead of reporting success.
//
// What the walk needs: every local header must give the entry's compressed size
// and CRC-32 (it finds the next header by the size and checks the data against
// that CRC; the central directory is not read). Info-ZIP writing to a file, 7-Zip
// and Python writing to a seekable file do so; Info-ZIP's -e entries carry a
// data descriptor behind full local headers, which the walk passes over. Writers
// that stream, Info-ZIP to a pipe, Python to an unseekable stream, and bsdtar
// always, leave the CRC (and, for deflated entries, the sizes) only in a data
// descriptor behind the data; Info-ZIP reading stdin writes Zip64 sizes
// (0xFFFFFFFF) unless told -fz-. Those archives are refused. Names beginning
// with "./" (bsdtar writes them; here Python is told to) extract like any other:
// the "." component names the folder it stands in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/extract_run.h"
#include "packer/build/package_build.h"
#include "support/packages.h"

namespace {

namespace fs = std::filesystem;
using core::g_Setup;
using Strings = std::vector<std::string>;

bool HaveTool(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Pattern(std::size_t size, unsigned seed, bool text) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    if (text)
      out += "Setup line " + std::to_string((seed >> 16) % 97) + ": the quick brown fox\r\n";
    else
      out += static_cast<char>(seed >> 16);
  }
  out.resize(size);
  return out;
}

struct Case {
  const char* what;
  const char* tool;      // checked with `command -v`; the case is skipped without it
  std::string command;   // run in the source folder; ARCHIVE stands for the archive's path
  std::string password;  // typed once into the password dialog
  Strings boxes;         // expected message boxes; empty = the tree must come out identical
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class ZipToolsTest : public extracttest::ExtractEnv {
 protected:
  void SetUp() override {
    ExtractEnv::SetUp();
    char pattern[] = "/tmp/pellmor-interop-XXXXXX";
    scratch_ = mkdtemp(pattern);
    source_ = scratch_ + "/src";
    fs::create_directories(source_ + "/sub/deeper");
    fs::create_directories(source_ + "/emptydir");
    Write("readme.txt", Pattern(60000, 1, true));
    Write("setup.inf", "[Version]\r\nSignature=\"$Chicago$\"\r\n");
    Write("random.bin", Pattern(40000, 2, false));
    Write("chunk.bin", Pattern(32768, 3, false));  // exactly one copy chunk
    Write("empty.txt", "");
    Write("with space.txt", "spaced");
    Write("sub/one.dat", Pattern(5000, 4, true) + Pattern(5000, 5, false));
    Write("sub/deeper/two.txt", Pattern(100000, 6, true));
    // Times the DOS format can hold exactly (even seconds), in the past.
    time_t when = 1500000000;
    for (const auto& entry : fs::recursive_directory_iterator(source_)) {
      when += 2 * 3607;
      struct timespec times[2] = {{when, 0}, {when, 0}};
      utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
    }
  }
  void TearDown() override {
    fs::remove_all(scratch_);
    ExtractEnv::TearDown();
  }
  void Write(const std::string& relative, const std::string& content) {
    std::ofstream(source_ + "/" + relative, std::ios::binary) << content;
  }
  // The archive the command made, or empty when it failed.
  packer::Bytes MakeArchive(const std::string& command) {
    std::string archive = scratch_ + "/made.zip";
    fs::remove(archive);
    std::string line = command;
    for (std::size_t at; (at = line.find("ARCHIVE")) != std::string::npos;) line.replace(at, 7, "'" + archive + "'");
    if (std::system(("cd '" + source_ + "' && (" + line + ") >/dev/null 2>&1").c_str()) != 0) return {};
    std::string bytes = testenv::ReadHostFile(archive);
    return packer::Bytes(bytes.begin(), bytes.end());
  }
  // The local offset of the host's clock at `when`, as the stand-in's bias.
  static int HostBias(time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    return static_cast<int>(-local.tm_gmtoff / 60);
  }
  void ExpectSameTree() {
    Strings expected = testenv::ListTree(source_);
    EXPECT_EQ(WorkTree(), expected);
    for (const std::string& path : expected) {
      if (path.back() == '/') continue;
      EXPECT_EQ(Content(path), testenv::ReadHostFile(source_ + "/" + path)) << path;
      struct stat made, original;
      ASSERT_EQ(stat(Work(path).c_str(), &made), 0);
      ASSERT_EQ(stat((source_ + "/" + path).c_str(), &original), 0);
      EXPECT_LE(std::labs(made.st_mtime - original.st_mtime), 1) << path << ": time of the entry";
    }
  }
  void Run(const Case& c) {
    if (!HaveTool(c.tool)) GTEST_SKIP() << c.tool << " is not installed";
    packer::Bytes archive = MakeArchive(c.command);
    ASSERT_FALSE(archive.empty()) << c.what << ": " << c.command;
    OpenArchive(archive);
    standin::SetTimeZoneBias(HostBias(1500000000));
    if (!c.password.empty())
      standin::ScriptDialog("DLG_PASS", {standin::Type(101, c.password), standin::Press(1)});
    Extract();
    EXPECT_EQ(Boxes(), c.boxes) << c.what;
    if (c.boxes.empty()) {
      EXPECT_TRUE(g_Setup.Succeeded) << c.what;
      ExpectSameTree();
      EXPECT_EQ(standin::DialogResults("DLG_PASS").size(), c.password.empty() ? 0u : 1u) << c.what;
    } else {
      EXPECT_FALSE(g_Setup.Succeeded) << c.what;
    }
    EXPECT_EQ(OutsideWork(), Strings{}) << c.what;
  }
  std::string scratch_, source_;
};

const Strings kRefused = {"Error extracting file(s). | Error"};

// Adds every directory and file below the current folder with relative names.
std::string Python(const std::string& options) {
  return "python3 -c \"import os, zipfile\n"
         "with zipfile.ZipFile('\"ARCHIVE\"', 'w', " + options + ") as z:\n"
         "    for root, dirs, files in os.walk('.'):\n"
         "        for n in sorted(dirs) + sorted(files):\n"
         "            p = os.path.relpath(os.path.join(root, n), '.')\n"
         "            z.write(p, p)\n\"";
}

// The same with every name stored as "./name", and a "./" entry first.
std::string PythonDotSlash() {
  return "python3 -c \"import os, zipfile\n"
         "with zipfile.ZipFile('\"ARCHIVE\"', 'w') as z:\n"
         "    z.writestr(zipfile.ZipInfo('./'), b'')\n"
         "    for root, dirs, files in os.walk('.'):\n"
         "        for n in sorted(dirs) + sorted(files):\n"
         "            p = os.path.relpath(os.path.join(root, n), '.')\n"
         "            i = zipfile.ZipInfo.from_file(p, p)\n"
         "            i.filename = './' + i.filename\n"
         "            i.compress_type = zipfile.ZIP_DEFLATED\n"
         "            z.writestr(i, b'' if i.is_dir() else open(p, 'rb').read())\n\"";
}

// "Info-ZIP level 6" -> "InfoZIPLevel6": the test's name.
template <typename Param>
std::string CaseName(const ::testing::TestParamInfo<Param>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.what; *p && *p != ':'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

class ExtractsIdentically : public ZipToolsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ExtractsIdentically, Tree) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Tools, ExtractsIdentically,
    ::testing::Values(
        Case{"Info-ZIP stored", "zip", "zip -q -r -0 ARCHIVE .", "", {}},
        Case{"Info-ZIP level 1", "zip", "zip -q -r -1 ARCHIVE .", "", {}},
        Case{"Info-ZIP level 6", "zip", "zip -q -r -6 ARCHIVE .", "", {}},
        Case{"Info-ZIP level 9", "zip", "zip -q -r -9 ARCHIVE .", "", {}},
        Case{"Info-ZIP ZipCrypto, stored: descriptors behind full headers", "zip",
             "zip -q -r -0 -P 'pass word' ARCHIVE .", "pass word", {}},
        Case{"Info-ZIP ZipCrypto, deflated", "zip", "zip -q -r -9 -P s3cret ARCHIVE .", "s3cret", {}},
        Case{"7-Zip deflate", "7z", "7z a -tzip -bd ARCHIVE .", "", {}},
        Case{"7-Zip stored", "7z", "7z a -tzip -mx0 -bd ARCHIVE .", "", {}},
        Case{"7-Zip deflate, ultra", "7z", "7z a -tzip -mx9 -bd ARCHIVE .", "", {}},
        Case{"7-Zip ZipCrypto", "7z", "7z a -tzip -mem=ZipCrypto -pKey123 -bd ARCHIVE .", "Key123", {}},
        Case{"Python zipfile stored", "python3", Python("zipfile.ZIP_STORED"), "", {}},
        Case{"Python zipfile deflated, level 1", "python3", Python("zipfile.ZIP_DEFLATED, compresslevel=1"), "",
             {}},
        Case{"Python zipfile deflated, level 9", "python3", Python("zipfile.ZIP_DEFLATED, compresslevel=9"), "",
             {}},
        Case{"Python zipfile, names beginning with ./", "python3", PythonDotSlash(), "", {}}),
    CaseName<Case>);

class IsRefused : public ZipToolsTest, public ::testing::WithParamInterface<Case> {};

TEST_P(IsRefused, WithItsMessage) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Tools, IsRefused,
    ::testing::Values(
        Case{"Info-ZIP streamed to a pipe: deflated entries without sizes", "zip",
             "zip -q -r -6 - . | cat > ARCHIVE", "", kRefused},
        Case{"Info-ZIP streamed to a pipe, stored: CRC-32 only in the descriptor", "zip",
             "zip -q -r -0 - . | cat > ARCHIVE", "", kRefused},
        Case{"Info-ZIP reading stdin: Zip64 sizes", "zip", "cat readme.txt | zip -q - - > ARCHIVE", "", kRefused},
        Case{"Info-ZIP reading stdin into a pipe", "zip", "cat readme.txt | zip -q -fz- - - | cat > ARCHIVE", "",
             kRefused},
        Case{"bsdtar deflated: always streamed", "bsdtar", "bsdtar --format zip -cf ARCHIVE *", "", kRefused},
        Case{"bsdtar stored: CRC-32 only in the descriptor", "bsdtar",
             "bsdtar --format zip --options zip:compression=store -cf ARCHIVE *", "", kRefused},
        Case{"bsdtar names beginning with ./: the names pass, the CRC-32 is only in the descriptor", "bsdtar",
             "bsdtar --format zip --options zip:compression=store -cf ARCHIVE .", "", kRefused},
        Case{"Python zipfile to an unseekable stream", "python3",
             "python3 -c \"import sys, zipfile\n"
             "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    z.write('readme.txt')\" | cat > ARCHIVE",
             "", kRefused},
        Case{"7-Zip Deflate64: an unknown method", "7z", "7z a -tzip -mm=Deflate64 -bd ARCHIVE readme.txt", "",
             {"Unknown compression type | Error"}}),
    CaseName<Case>);

// The other way round: a package pellmor-pack builds is a ZIP archive behind a
// program, and every ZIP reader must read it as one, without the "extra bytes"
// or "offset" complaints that offsets counted from ArchiveBase drew. The
// installer's own walk, which reads none of these offsets, extracts it whole.
struct Reader {
  const char* what;
  const char* tool;
  std::string command;   // PACKAGE stands for the package's path
  std::string password;  // the package is built with this password ("" none)
};

void PrintTo(const Reader& r, std::ostream* out) { *out << r.what; }

class PackageReadsAsZip : public ZipToolsTest, public ::testing::WithParamInterface<Reader> {
 protected:
  // Builds the package of the source folder with pellmor-pack's build, around
  // the real stub: 7-Zip looks into the program in front of an archive and
  // warns when it is no PE image.
  std::string BuildPackage(const std::string& password) {
    std::string stub = testenv::BuiltStubPath("win32", "pellmor-stub.exe");
    packer::BuildOptions options;
    options.source = source_;
    options.output = scratch_ + "/Setup.exe";
    options.stub = stub;
    options.title = "Interop";
    if (!password.empty()) options.password = password;
    packer::BuildContext context;
    packer::Failure f = packer::Build(options, context);
    EXPECT_EQ(f.code, 0) << f.message;
    // The build tested its package with the installer's code, which released
    // the run's state: set it up again as the fixture had it.
    testenv::ResetSetupState();
    testenv::BuildCrc();
    std::strcpy(g_Setup.WorkDir, extracttest::kWorkDir);
    g_Setup.OverwriteMode = 2;
    return options.output;
  }
};

TEST_P(PackageReadsAsZip, WithoutAWarning) {
  const Reader& r = GetParam();
  if (!HaveTool(r.tool)) GTEST_SKIP() << r.tool << " is not installed";
  if (!testenv::HostExists(testenv::BuiltStubPath("win32", "pellmor-stub.exe")))
    GTEST_SKIP() << "build/win32/pellmor-stub.exe is not built (cmake --preset win32)";
  std::string package = BuildPackage(r.password);
  std::string line = r.command, output = scratch_ + "/tool-output.txt";
  for (std::size_t at; (at = line.find("PACKAGE")) != std::string::npos;) line.replace(at, 7, "'" + package + "'");
  int status = std::system(("(" + line + ") >'" + output + "' 2>&1 </dev/null").c_str());
  std::string said = testenv::ReadHostFile(output);
  EXPECT_EQ(status, 0) << r.what << ":\n" << said;
  std::string lower = said;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // unzip: "warning [...]: 34335 extra bytes at beginning or within zipfile";
  // 7-Zip: "Offset = 34335" (an archive that begins past its own start), or
  // "WARNINGS:"; any reader: "error".
  for (const char* complaint : {"warning", "extra bytes", "\noffset = ", "error:", "errors:"})
    EXPECT_EQ(lower.find(complaint), std::string::npos) << r.what << " says \"" << complaint << "\":\n" << said;

  // The installer's walk does not read these offsets: the tree comes out whole.
  std::string bytes = testenv::ReadHostFile(package);
  testenv::OpenPackage(extracttest::kPackagePath, packer::Bytes(bytes.begin(), bytes.end()));
  ASSERT_NE(g_Setup.PackageFile, INVALID_HANDLE_VALUE);
  auto le32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  const std::size_t header = core::kStubSize;  // title, INF and info lengths at 4, 5, 7; three int32 from 8
  g_Setup.ArchiveBase = static_cast<i32>(core::kTextsStart + static_cast<unsigned char>(bytes[header + 4]) +
                                         static_cast<unsigned char>(bytes[header + 5]) +
                                         static_cast<unsigned char>(bytes[header + 7]) + le32(header + 8) +
                                         le32(header + 12) + le32(header + 16));
  if (!r.password.empty())
    standin::ScriptDialog("DLG_PASS", {standin::Type(101, r.password), standin::Press(1)});
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded) << r.what;
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(WorkTree(), testenv::ListTree(source_));
}

// Python reads the directory where the end record says it stands (it would
// otherwise shift every offset by the bytes in front, silently).
const char kPythonCheck[] =
    "python3 -W error -c \"import sys, zipfile\n"
    "with open(sys.argv[1], 'rb') as f:\n"
    "    recorded = zipfile._EndRecData(f)[zipfile._ECD_OFFSET]\n"
    "    with zipfile.ZipFile(f) as z:\n"
    "        z.setpassword(sys.argv[2].encode() or None)\n"
    "        assert z.start_dir == recorded, (z.start_dir, recorded)\n"
    "        assert z.testzip() is None\n"
    "        print(len(z.namelist()), 'entries')\" PACKAGE";

INSTANTIATE_TEST_SUITE_P(
    Tools, PackageReadsAsZip,
    ::testing::Values(Reader{"unzip -l", "unzip", "unzip -l PACKAGE", ""},
                      Reader{"unzip -t", "unzip", "unzip -t PACKAGE", ""},
                      Reader{"unzip -t with the password", "unzip", "unzip -t -P s3cret PACKAGE", "s3cret"},
                      Reader{"7z l", "7z", "7z l PACKAGE", ""},
                      Reader{"7z t", "7z", "7z t PACKAGE", ""},
                      Reader{"7z t with the password", "7z", "7z t -ps3cret PACKAGE", "s3cret"},
                      Reader{"bsdtar -t", "bsdtar", "bsdtar -tvf PACKAGE", ""},
                      Reader{"Python zipfile", "python3", std::string(kPythonCheck) + " ''", ""},
                      Reader{"Python zipfile with the password", "python3", std::string(kPythonCheck) + " s3cret",
                             "s3cret"}),
    CaseName<Reader>);

// A package of more than 65535 entries carries the ZIP64 end record and its
// locator in front of the end record: every reader finds all of its entries
// there, with no warning. One package of 70,001 entries (setup.inf and stored
// tiny files, ten to a folder; folders with files get no entry of their own)
// serves every reader.
struct CountingReader {
  const char* what;
  const char* tool;
  std::string command;  // PACKAGE stands for the package's path
  std::string says;     // what the reader says when it has read every entry: its count
};

void PrintTo(const CountingReader& r, std::ostream* out) { *out << r.what; }

class LargePackageReadsAsZip : public ::testing::TestWithParam<CountingReader> {
 protected:
  static constexpr int kFolders = 7000;
  static constexpr int kFilesPerFolder = 10;

  static void SetUpTestSuite() {
    char pattern[] = "/tmp/pellmor-interop-large-XXXXXX";
    scratch_ = new std::string(mkdtemp(pattern));
    std::string source = *scratch_ + "/src";
    fs::create_directories(source);
    std::ofstream(source + "/setup.inf", std::ios::binary) << "[Version]\r\nSignature=\"$Chicago$\"\r\n";
    for (int d = 0; d < kFolders; ++d) {
      std::string folder = source + "/d" + std::to_string(d);
      mkdir(folder.c_str(), 0755);
      for (int f = 0; f < kFilesPerFolder; ++f)
        std::ofstream(folder + "/f" + std::to_string(f) + ".txt", std::ios::binary) << d << ':' << f;
    }
    std::string stub = testenv::BuiltStubPath("win32", "pellmor-stub.exe");
    if (!testenv::HostExists(stub)) return;
    packer::BuildOptions options;
    options.source = source;
    options.output = *scratch_ + "/Setup.exe";
    options.stub = stub;
    options.title = "Many entries";
    options.level = 0;
    packer::BuildContext context;
    packer::Failure f = packer::Build(options, context);
    testenv::ResetSetupState();  // the build tested its package with the installer's code
    if (f.code == 0) *package_ = options.output;
    else *build_error_ = f.message;
  }
  static void TearDownTestSuite() {
    fs::remove_all(*scratch_);
    delete scratch_;
    scratch_ = nullptr;
  }
  static std::string* scratch_;
  static std::string* package_;
  static std::string* build_error_;
};

std::string* LargePackageReadsAsZip::scratch_ = nullptr;
std::string* LargePackageReadsAsZip::package_ = new std::string;
std::string* LargePackageReadsAsZip::build_error_ = new std::string;

TEST_P(LargePackageReadsAsZip, EveryEntryWithoutAWarning) {
  const CountingReader& r = GetParam();
  if (!HaveTool(r.tool)) GTEST_SKIP() << r.tool << " is not installed";
  if (!testenv::HostExists(testenv::BuiltStubPath("win32", "pellmor-stub.exe")))
    GTEST_SKIP() << "build/win32/pellmor-stub.exe is not built (cmake --preset win32)";
  ASSERT_TRUE(build_error_->empty()) << *build_error_;
  std::string line = r.command, output = *scratch_ + "/tool-output.txt";
  for (std::size_t at; (at = line.find("PACKAGE")) != std::string::npos;) line.replace(at, 7, "'" + *package_ + "'");
  int status = std::system(("(" + line + ") >'" + output + "' 2>&1 </dev/null").c_str());
  std::string said = testenv::ReadHostFile(output);
  EXPECT_EQ(status, 0) << r.what << ":\n" << said.substr(0, 4000);
  std::string lower = said;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* complaint : {"warning", "extra bytes", "\noffset = ", "error:", "errors:"})
    EXPECT_EQ(lower.find(complaint), std::string::npos) << r.what << " says \"" << complaint << "\"";
  // The reader's own count of the entries it read.
  EXPECT_NE(said.find(r.says), std::string::npos) << r.what << " does not say \"" << r.says << "\":\n"
                                                   << said.substr(said.size() > 2000 ? said.size() - 2000 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, LargePackageReadsAsZip,
    ::testing::Values(
        CountingReader{"unzip -t", "unzip", "unzip -tq PACKAGE && unzip -Zt PACKAGE", "70001 files, "},
        CountingReader{"7z t", "7z", "7z t PACKAGE", "Files: 70001\n"},
        CountingReader{"bsdtar -t", "bsdtar", "bsdtar -tf PACKAGE >PACKAGE.list && wc -l <PACKAGE.list", "70001"},
        CountingReader{"Python zipfile", "python3", std::string(kPythonCheck) + " ''", "70001 entries"}),
    CaseName<CountingReader>);

// Info-ZIP reading stdin into a file, without Zip64: a full local header, so the
// one entry, named "-", comes out.
TEST_F(ZipToolsTest, InfoZipFromStdinIntoAFile) {
  if (!HaveTool("zip")) GTEST_SKIP() << "zip is not installed";
  packer::Bytes archive = MakeArchive("cat readme.txt | zip -q -fz- - - > ARCHIVE");
  ASSERT_FALSE(archive.empty());
  OpenArchive(archive);
  Extract();
  EXPECT_TRUE(g_Setup.Succeeded);
  EXPECT_EQ(Boxes(), Strings{});
  EXPECT_EQ(WorkTree(), Strings{"-"});
  EXPECT_EQ(Content("-"), testenv::ReadHostFile(source_ + "/readme.txt"));
}

}  // namespace
