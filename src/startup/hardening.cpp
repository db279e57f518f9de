// Process defences by functions that newer systems have: SetDefaultDllDirectories
// (Windows 8, 7 with KB2533623), SetProcessMitigationPolicy with the redirection
// trust policy (RedirectionGuard, Windows 11 and later updates of 10),
// GetTempPath2W (Windows 11 and later updates of 10).
#include "startup/hardening.h"

#include "core/kernel_proc.h"

namespace startup {
namespace {

// PROCESS_MITIGATION_POLICY's ProcessRedirectionTrustPolicy, and the flag of
// PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY that enforces it (bit 1 would only
// audit).
constexpr int kRedirectionTrustPolicy = 16;
constexpr DWORD kEnforceRedirectionTrust = 0x1;

}  // namespace

void HardenProcess() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(int, void*, UINT_PTR);
  if (auto set_directories = core::KernelFunction<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories"))
    set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (auto set_policy = core::KernelFunction<SetProcessMitigationPolicyFn>("SetProcessMitigationPolicy")) {
    DWORD policy = kEnforceRedirectionTrust;
    set_policy(kRedirectionTrustPolicy, &policy, sizeof policy);
  }
}

DWORD RunTempPath(DWORD size, LPWSTR buffer) {
  using GetTempPathFn = DWORD(WINAPI*)(DWORD, LPWSTR);
  auto temp_path = core::KernelFunction<GetTempPathFn>("GetTempPath2W");
  return temp_path ? temp_path(size, buffer) : GetTempPathW(size, buffer);
}

}  // namespace startup
