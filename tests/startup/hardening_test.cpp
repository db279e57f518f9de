// The process defences: the library search and RedirectionGuard where the system
// has them (looked up by name), and the temp path a run takes, GetTempPath2W's
// where it exists (the system's own temp folder for SYSTEM).
#include "startup/hardening.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setup_state.h"
#include "platform/posix/standin.h"
#include "startup/prepare_setup.h"
#include "support/test_env.h"

namespace {

using core::g_Setup;

class HardeningTest : public testenv::Env {};

// What the provided functions were called with.
std::vector<std::string> g_calls;
BOOL g_policy_result;

BOOL FakeSetDefaultDllDirectories(DWORD flags) {
  g_calls.push_back("SetDefaultDllDirectories " + std::to_string(flags));
  return TRUE;
}
BOOL FakeSetProcessMitigationPolicy(int policy, void* buffer, UINT_PTR size) {
  DWORD flags = size == sizeof(DWORD) ? *static_cast<DWORD*>(buffer) : 0xFFFFFFFFu;
  g_calls.push_back("SetProcessMitigationPolicy " + std::to_string(policy) + " " + std::to_string(flags) + " " +
                    std::to_string(size));
  return g_policy_result;
}
DWORD FakeGetTempPath2W(DWORD size, LPWSTR buffer) {
  const std::u16string path = u"C:\\WINDOWS\\SystemTemp\\";
  if (size <= path.size()) return static_cast<DWORD>(path.size() + 1);
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

TEST_F(HardeningTest, DefencesWhereTheSystemHasThem) {
  // LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800 = 2048; ProcessRedirectionTrustPolicy =
  // 16 with EnforceRedirectionTrust (bit 0), a DWORD of flags.
  struct Case {
    const char* what;
    bool directories, policy;
    BOOL policy_result;
    std::vector<std::string> calls;
  } cases[] = {
      {"both", true, true, TRUE, {"SetDefaultDllDirectories 2048", "SetProcessMitigationPolicy 16 1 4"}},
      {"RedirectionGuard refused: the run goes on", true, true, FALSE,
       {"SetDefaultDllDirectories 2048", "SetProcessMitigationPolicy 16 1 4"}},
      {"only the library search (Windows 7 with KB2533623)", true, false, TRUE, {"SetDefaultDllDirectories 2048"}},
      {"neither (older systems)", false, false, TRUE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls.clear();
    g_policy_result = c.policy_result;
    standin::ProvideProc("SetDefaultDllDirectories",
                         c.directories ? reinterpret_cast<FARPROC>(&FakeSetDefaultDllDirectories) : nullptr);
    standin::ProvideProc("SetProcessMitigationPolicy",
                         c.policy ? reinterpret_cast<FARPROC>(&FakeSetProcessMitigationPolicy) : nullptr);
    startup::HardenProcess();
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  }
}

TEST_F(HardeningTest, WorkingFolderUnderTheTempPathTheSystemGives) {
  // Without GetTempPath2W, the user's temp path as before; with it, its answer,
  // which for a run as SYSTEM is the system's own temp folder.
  standin::SetTempPath("C:\\TEMP\\");
  ASSERT_TRUE(startup::ComputeWorkDir());
  EXPECT_STREQ(g_Setup.WorkDir, "C:\\TEMP\\$Pellmor.Tmp");
  standin::ProvideProc("GetTempPath2W", reinterpret_cast<FARPROC>(&FakeGetTempPath2W));
  ASSERT_TRUE(startup::ComputeWorkDir());
  EXPECT_STREQ(g_Setup.WorkDir, "C:\\WINDOWS\\SystemTemp\\$Pellmor.Tmp");
  EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
}

}  // namespace
