// The line a build ends with.
#include "packer/build/build_summary.h"

#include <gtest/gtest.h>

namespace packer {
namespace {

// The report is reused, so the second call keeps nothing from the first but what it overwrites.
// 35360 bytes shows as "35 kB" with the exact count in parentheses, while 9000 is under 10000 and
// shows in bytes only. Four left-out folders show three names and "1 more".
TEST(BuildSummaryTest, OneLineSaysWhatTheBuildDid) {
  BuildReport r;
  r.files = 2;
  r.bytes_in = 810;
  r.package_size = 35360;
  r.stub = "pellmor-stub.exe";
  r.stub_arch = "win32";
  r.codepage = "1252";
  EXPECT_EQ(SummaryLine("hello-setup.exe", r),
            "hello-setup.exe: 2 files, 810 bytes in, package 35 kB (35360 bytes); stub pellmor-stub.exe (win32); "
            "code page 1252; not signed");
  r.files = 1;
  r.folders = 1;
  r.bytes_in = 22000000;
  r.package_size = 9000;
  r.stub = "pellmor-stub-admin-utf8.exe";
  r.stub_arch = "win64";
  r.codepage = "UTF-8";
  r.signature = "signed";
  r.vcs_left_out = {".git", "a/.svn", "b/.hg", "c/.git"};
  EXPECT_EQ(SummaryLine("x.exe", r),
            "x.exe: 1 file, 1 empty folder, 22 MB in, package 9000 bytes; stub pellmor-stub-admin-utf8.exe (win64); "
            "code page UTF-8; signed; left out .git, a/.svn, b/.hg and 1 more");
}

TEST(BuildSummaryTest, SizesForPeople) {
  // Below 10000 a count stays in bytes, and 1 is singular. Above that, units step by 1000: 999499
  // stays "999 kB", but 999500 rounds to "1.0 MB". One decimal is kept under 10 of a unit (1234567
  // gives "1.2 MB") and dropped above it (22 MB).
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},          {1, "1 byte"},         {9999, "9999 bytes"}, {10000, "10 kB"},
      {35360, "35 kB"},        {999499, "999 kB"},    {999500, "1.0 MB"},   {1234567, "1.2 MB"},
      {22000000, "22 MB"},     {1700000000, "1.7 GB"},
  };
  // Streaming n names the input of any failing case.
  for (const auto& [n, shown] : cases) EXPECT_EQ(HumanBytes(n), shown) << n;
}

}  // namespace
}  // namespace packer
