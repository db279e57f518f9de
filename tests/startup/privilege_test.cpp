// The Administrators test: platform, token choice, group membership, failures.
#include <gtest/gtest.h>

#include "platform/posix/standin.h"
#include "startup/privilege.h"
#include "support/test_env.h"

namespace {

class PrivilegeTest : public testenv::Env {};

TEST_F(PrivilegeTest, Cases) {
  // A group in force carries SE_GROUP_ENABLED (with ENABLED_BY_DEFAULT and
  // MANDATORY, 0x7, as Windows lists it); an administrator's filtered token under
  // UAC lists Administrators as deny-only and not enabled.
  constexpr DWORD kEnabled = 0x7;
  // Makes sure the value used as "in force" includes SE_GROUP_ENABLED.
  static_assert(kEnabled & SE_GROUP_ENABLED, "an enabled group");
  const standin::Group admins{{5, 32, 544}, kEnabled};
  const standin::Group admins_deny_only{{5, 32, 544}, SE_GROUP_USE_FOR_DENY_ONLY};
  // SE_GROUP_MANDATORY alone, without SE_GROUP_ENABLED.
  const standin::Group admins_disabled{{5, 32, 544}, 0x1};  // mandatory, yet switched off
  const standin::Group users{{5, 32, 545}, kEnabled};
  // The right RIDs, but under identifier authority 1 instead of 5.
  const standin::Group other_authority{{1, 32, 544}, kEnabled};
  // Only the RID 544, without the builtin domain 32, so the SID does not match.
  const standin::Group admin_rid_alone{{5, 544}, kEnabled};
  struct Case {
    const char* what;
    unsigned platform;
    std::vector<standin::Group> groups;
    std::vector<std::string> failing;
    bool expected;
  } cases[] = {
      {"non-NT platform counts as administrator", VER_PLATFORM_WIN32_WINDOWS, {users}, {}, true},
      {"Administrators among the groups", VER_PLATFORM_WIN32_NT, {users, admins}, {}, true},
      {"deny-only membership (UAC's filtered token) does not count", VER_PLATFORM_WIN32_NT, {admins_deny_only}, {},
       false},
      {"a group that is not enabled does not count", VER_PLATFORM_WIN32_NT, {admins_disabled, users}, {}, false},
      {"an enabled entry after a deny-only one counts", VER_PLATFORM_WIN32_NT, {admins_deny_only, admins}, {}, true},
      {"ordinary user", VER_PLATFORM_WIN32_NT, {users}, {}, false},
      {"no groups", VER_PLATFORM_WIN32_NT, {}, {}, false},
      {"same RID under another authority", VER_PLATFORM_WIN32_NT, {other_authority}, {}, false},
      {"RID without the builtin domain", VER_PLATFORM_WIN32_NT, {admin_rid_alone}, {}, false},
      {"no thread token: the process token is asked", VER_PLATFORM_WIN32_NT, {admins}, {"thread"}, true},
      {"no token at all", VER_PLATFORM_WIN32_NT, {admins}, {"thread", "process"}, false},
      {"group query fails", VER_PLATFORM_WIN32_NT, {admins}, {"info"}, false},
      {"SID cannot be made", VER_PLATFORM_WIN32_NT, {admins}, {"sid"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    standin::Reset();
    standin::SetPlatform(c.platform);
    standin::SetTokenGroups(c.groups);
    for (const auto& call : c.failing) standin::FailSecurityCall(call);
    long long heap = standin::HeapInUse();
    EXPECT_EQ(startup::IsAdministrator(), c.expected);
    // Every path, failing ones included, must close the token it opened and free the group buffer,
    // and must show no message.
    EXPECT_EQ(standin::OpenTokenCount(), 0) << "the token is closed again";
    EXPECT_EQ(standin::HeapInUse(), heap) << "the group buffer is freed";
    EXPECT_TRUE(standin::RecordedMessageBoxes().empty());
  }
}

}  // namespace
