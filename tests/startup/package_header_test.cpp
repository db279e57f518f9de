// Reading the package header and texts, with the integrity and privilege checks
// that run inside it.
#include "startup/package_header.h"

#include <gtest/gtest.h>

#include "core/messages.h"
#include "core/setup_state.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "support/packages.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

class PackageHeaderTest : public testenv::Env {
 protected:
  // Allocates the two header text buffers that ReadPackageHeader fills, and empties them so a case
  // without a title leaves "".
  void SetUp() override {
    Env::SetUp();
    g_Setup.InfName = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    g_Setup.Title = static_cast<char*>(platform::Alloc(core::kHeaderTextSize));
    g_Setup.InfName[0] = g_Setup.Title[0] = '\0';
  }
  void TearDown() override {
    // Skipped when the size check already closed the package, so the handle is not closed twice.
    if (g_Setup.PackageFile && !closed_) CloseHandle(g_Setup.PackageFile);
    Env::TearDown();
  }
  // Runs ReadPackageHeader; returns its result, or -1 when the program ended.
  int Read() {
    try {
      return startup::ReadPackageHeader() ? 1 : 0;
    } catch (const standin::ProcessExit& exit) {
      EXPECT_EQ(exit.code, core::kExitFailed) << "the integrity check ends the program as a failure";
      closed_ = true;  // CheckPackageSize closed the file itself
      return -1;
    }
  }
  packer::ArchiveEntry File(const std::string& name, const std::string& data) {
    packer::ArchiveEntry e;
    e.name = name;
    e.data.assign(data.begin(), data.end());
    return e;
  }
  bool closed_ = false;
};

TEST_F(PackageHeaderTest, ReadsFieldsTextsAndArchiveBase) {
  packer::PackageFields f;
  // The numbers in the comments are the lengths that the archive base adds up.
  f.title = "0123456789";             // 10
  f.inf = "><setup.inf|";             // 12
  f.info = std::string(30, 'i');      // 30
  f.licence = std::string(1000, 'L'); // 1000
  f.keep_open = 1;
  testenv::OpenPackage("C:\\Setup.exe", testenv::MakePackage(f, {File("setup.inf", "[Version]")}));
  ASSERT_EQ(Read(), 1);
  // Texts start right after the 20-byte header at 34304, in the order title, INF name, info,
  // welcome, licence, extra; the zeros are the empty welcome and the empty extra data.
  EXPECT_EQ(g_Setup.ArchiveBase, 35376);  // 34324 + 10 + 12 + 30 + 0 + 1000 + 0
  EXPECT_STREQ(g_Setup.Title, "0123456789");
  EXPECT_TRUE(g_Setup.HasTitle);
  EXPECT_STREQ(g_Setup.InfName, "><setup.inf|");
  EXPECT_EQ(std::string(g_Setup.InfoText), f.info);
  EXPECT_EQ(std::string(g_Setup.LicenceText), f.licence);
  // With no welcome text stored, the pointer is the default text itself, not a copy of it.
  EXPECT_EQ(g_Setup.WelcomeText, core::kDefaultWelcomeText);
  EXPECT_EQ(g_Setup.KeepOpen, 1);
  EXPECT_TRUE(g_Setup.SizeCheckPassed);
  // The archive's first local header stands at ArchiveBase.
  std::string bytes = testenv::ReadHostFile(Host("C:\\Setup.exe"));
  // The archive's local file headers begin with "PK\x03\x04".
  EXPECT_EQ(bytes.substr(35376, 4), std::string("PK\x03\x04", 4));
  EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
}

TEST_F(PackageHeaderTest, AbsentAndShortTexts) {
  struct Case {
    const char* what;
    std::string welcome, licence, info;
  } cases[] = {
      {"no texts at all", "", "", ""},
      {"one-character texts are shown as stored", "W", "L", "I"},
      {"welcome without licence", "\r\nHello\r\n", "", "v1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh buffers and a closed package, just as a test of its own would.
    TearDown();
    SetUp();
    packer::PackageFields f;
    f.welcome = c.welcome;
    f.licence = c.licence;
    f.info = c.info;
    testenv::OpenPackage("C:\\Setup.exe", testenv::MakePackage(f, {File("a.txt", "a")}));
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(std::string(g_Setup.WelcomeText), c.welcome.empty() ? core::kDefaultWelcomeText : c.welcome);
    if (c.licence.empty()) {
      // An empty licence leaves no text at all, while info below is kept even when empty.
      EXPECT_EQ(g_Setup.LicenceText, nullptr);
    } else {
      EXPECT_EQ(std::string(g_Setup.LicenceText), c.licence);
    }
    ASSERT_NE(g_Setup.InfoText, nullptr);  // present, possibly empty
    EXPECT_EQ(std::string(g_Setup.InfoText), c.info);
    EXPECT_FALSE(g_Setup.HasTitle);
    EXPECT_STREQ(g_Setup.Title, "");
  }
}

TEST_F(PackageHeaderTest, WithoutMagicNothingIsReadAndNoCheckRuns) {
  // A stub followed by nothing, by two bytes, or by lowercase letters and zeros carries no header.
  for (const std::string& tail : {std::string(""), std::string("KZ"), std::string("kzb" + std::string(40, '\0'))}) {
    TearDown();
    SetUp();
    packer::Bytes bytes = testenv::FakeStub();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    testenv::OpenPackage("C:\\Setup.exe", bytes);
    // Without a header, reading still succeeds: nothing is read, the archive base stays 0 and no
    // size check runs.
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(g_Setup.ArchiveBase, 0);
    EXPECT_FALSE(g_Setup.SizeCheckPassed);
    EXPECT_EQ(g_Setup.InfoText, nullptr);
    EXPECT_EQ(g_Setup.WelcomeText, nullptr);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  }
}

TEST_F(PackageHeaderTest, ExtensionRecordInTheExtraData) {
  // "PMXR", version, record size, flags, reserved (little-endian); anything else
  // in the extra data is not a record and leaves the flags 0.
  const std::string record_native("PMXR\x01\x00\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16);
  struct Case {
    const char* what;
    std::string extra;
    u32 flags;
  } cases[] = {
      {"no extra data", "", 0},
      {"the record, native engine", record_native, 1},
      {"the record, no flags", std::string("PMXR\x01\x00\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16), 0},
      {"the record, followed by more data", record_native + std::string(1000, '\xee'), 1},
      {"a later version with a longer record: the flags keep their place",
       std::string("PMXR\x02\x00\x18\x00\x01\x00\x00\x80\x00\x00\x00\x00", 16) + std::string(8, '\0'), 0x80000001u},
      {"the magic in another case", std::string("pmxr\x01\x00\x10\x00\x01\x00\x00\x00\x00\x00\x00\x00", 16), 0},
      {"the magic one byte later", "x" + record_native, 0},
      {"too short for a record", record_native.substr(0, 15), 0},
      {"other extra data", std::string(64, 'X'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    packer::PackageFields f;
    f.title = "T";
    f.inf = "><a.inf";
    f.licence = "L";  // the record follows the last text
    f.extra.assign(c.extra.begin(), c.extra.end());
    testenv::OpenPackage("C:\\Setup.exe", testenv::MakePackage(f, {File("a.inf", "[Version]")}));
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(g_Setup.PackageFlags, c.flags);
    // ExtraLen counts the whole extra data, including anything after the record.
    EXPECT_EQ(g_Setup.ExtraLen, static_cast<i32>(c.extra.size()));
    // Title 1, INF name 7, no info, no welcome, licence 1, then the extra data, all after 34324.
    EXPECT_EQ(g_Setup.ArchiveBase, 34324 + 1 + 7 + 0 + 0 + 1 + static_cast<i32>(c.extra.size()));
    EXPECT_TRUE(g_Setup.SizeCheckPassed);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  }
}

TEST_F(PackageHeaderTest, AdministratorRequired) {
  struct Case {
    const char* what;
    bool admin;
    bool damaged;
    int result;
    std::vector<std::string> boxes;
  } cases[] = {
      {"administrator", true, false, 1, {}},
      {"not an administrator", false, false, 0, {core::kTextNeedAdmin}},
      {"not an administrator, damaged package", false, true, -1, {core::kTextNeedAdmin, core::kTextBadSize}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Reset so that the next TearDown closes this case's package even if the previous case ended
    // the program.
    closed_ = false;
    // S-1-5-32-544 is the built-in Administrators group and 545 the built-in Users group.
    standin::SetTokenGroups({{{5, 32, c.admin ? 544u : 545u}, SE_GROUP_ENABLED}});
    packer::PackageFields f;
    f.needs_admin = 1;
    f.welcome = "hello";
    packer::Bytes bytes = testenv::MakePackage(f, {File("a.txt", "a")});
    // One extra byte makes the file size disagree with the header, so the size check fails after
    // the admin message.
    if (c.damaged) bytes.push_back(0);
    testenv::OpenPackage("C:\\Setup.exe", bytes);
    EXPECT_EQ(Read(), c.result);
    std::vector<std::string> shown;
    for (const auto& box : standin::RecordedMessageBoxes()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.boxes);
    if (c.result == 0) {
      EXPECT_EQ(std::string(g_Setup.WelcomeText), "hello");  // reading went on
    }
  }
}

// Lengths that are negative or larger than the file mark the package as damaged;
// no block larger than the file is ever requested.
TEST_F(PackageHeaderTest, ImpossibleLengthsAreADamagedPackage) {
  struct Case {
    const char* what;
    int field_offset;  // within the 20-byte header
    std::uint32_t value;
  } cases[] = {
      {"negative welcome length", 8, 0xFFFFFFF0u},
      {"negative licence length", 12, 0x80000000u},
      {"negative extra length", 16, 0xFFFFFFFFu},
      {"welcome length of 2 GiB", 8, 0x7FFFFFFFu},
      {"licence length beyond the file", 12, 1000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    closed_ = false;
    packer::Bytes bytes = testenv::MakePackage({}, {File("a.txt", "a")});
    // Writes the value little-endian into the 20-byte header at 34304; offsets 8, 12 and 16 hold
    // the welcome, licence and extra lengths.
    for (int i = 0; i < 4; ++i) bytes[34304 + c.field_offset + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
    testenv::OpenPackage("C:\\Setup.exe", bytes);
    standin::ResetHeapPeak();
    long long before = standin::HeapInUse();
    EXPECT_EQ(Read(), -1);
    ASSERT_EQ(standin::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(standin::RecordedMessageBoxes()[0].text, core::kTextBadSize);
    EXPECT_EQ(standin::RecordedMessageBoxes()[0].type, MB_OK | MB_ICONERROR);
    // The heap peak, measured from the reset, shows the impossible length was never allocated.
    EXPECT_LT(standin::HeapPeak() - before, 70000);  // at most the tail window
  }
}

TEST_F(PackageHeaderTest, PackageCutInsideItsTextsFailsTheSizeCheck) {
  packer::PackageFields f;
  f.licence = std::string(500, 'x');
  packer::Bytes bytes = testenv::MakePackage(f, {File("a.txt", "a")});
  // The file ends 200 bytes into the 500-byte licence, so the texts run past its end.
  bytes.resize(34324 + 200);
  testenv::OpenPackage("C:\\Setup.exe", bytes);
  EXPECT_EQ(Read(), -1);
  ASSERT_EQ(standin::RecordedMessageBoxes().size(), 1u);
  EXPECT_EQ(standin::RecordedMessageBoxes()[0].text, core::kTextBadSize);
}

}  // namespace
