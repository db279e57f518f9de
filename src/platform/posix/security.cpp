// Stand-in for the version query, the token calls behind the Administrators and
// elevation tests, and the SDDL conversion of the working folder's protection.
// The platform id, the token's groups, its elevation and failing calls are scripted.
#include <cstring>
#include <set>

#include "platform/posix/standin_internal.h"

using standin::internal::HandleObject;
using standin::internal::MakeHandle;

namespace {

// A SID as the stand-in hands it out: authority and sub-authorities.
struct StandinSid {
  // Only authority[5] is filled by MakeSid, while AllocateAndInitializeSid copies all six bytes;
  // count says how many entries of sub are in use, and EqualSid compares no others.
  BYTE authority[6];
  BYTE count;
  DWORD sub[8];
};

// One instance, reached through Security(), holds everything the token and descriptor calls read;
// ResetSecurity replaces it whole with these defaults.
struct SecurityState {
  DWORD platform = VER_PLATFORM_WIN32_NT;
  std::vector<standin::Group> groups;
  bool elevated = false;
  // Names of scripted failures; each call checks its own name with count().
  std::set<std::string> failing;
  // Raised by OpenToken and lowered by TokenClosed, so a test sees tokens left open.
  int open_tokens = 0;
  int live_descriptors = 0;
};

// A security descriptor as the stand-in hands it out: the SDDL text it came from.
struct StandinDescriptor {
  // Set from kDescriptorMagic on creation, so DescriptorText can tell a descriptor made here from
  // other memory.
  char magic[8];
  std::string sddl;
};
// Seven characters plus the terminating NUL fill all eight bytes, and memcmp compares every one of
// them.
constexpr char kDescriptorMagic[8] = "SDDL-SD";

SecurityState& Security() {
  static SecurityState state;
  return state;
}

// The first part becomes the authority's last byte and the rest become sub-authorities, e.g. {5,
// 32, 544} gives authority[5] = 5, count 2, sub {32, 544}.
StandinSid MakeSid(const std::vector<unsigned>& parts) {
  StandinSid sid{};
  sid.authority[5] = parts.empty() ? 0 : static_cast<BYTE>(parts[0]);
  sid.count = static_cast<BYTE>(parts.size() > 1 ? parts.size() - 1 : 0);
  for (std::size_t i = 1; i < parts.size() && i <= 8; ++i) sid.sub[i - 1] = parts[i];
  return sid;
}

// Every token handle comes from here, so every open is counted.
HANDLE OpenToken() {
  ++Security().open_tokens;
  return MakeHandle(HandleObject::Token);
}

}  // namespace

namespace standin {
namespace internal {
void ResetSecurity() { Security() = SecurityState{}; }
void TokenClosed() { --Security().open_tokens; }
std::string DescriptorText(const void* descriptor) {
  auto* made = static_cast<const StandinDescriptor*>(descriptor);
  return std::memcmp(made->magic, kDescriptorMagic, sizeof kDescriptorMagic) == 0 ? made->sddl : "(not a descriptor)";
}
}  // namespace internal

void SetPlatform(unsigned platform_id) { Security().platform = platform_id; }
void SetTokenGroups(std::vector<Group> groups) { Security().groups = std::move(groups); }
void FailSecurityCall(const std::string& which, bool fail) {
  if (fail) Security().failing.insert(which);
  else Security().failing.erase(which);
}
int OpenTokenCount() { return Security().open_tokens; }
void SetElevated(bool elevated) { Security().elevated = elevated; }
int LiveSecurityDescriptors() { return Security().live_descriptors; }

}  // namespace standin

// The size field must equal sizeof(OSVERSIONINFOA) exactly; only the platform id is scripted.
BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 19045;
  info->dwPlatformId = Security().platform;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, HANDLE* token) {
  if (Security().failing.count("thread")) return FALSE;
  *token = OpenToken();
  return TRUE;
}

BOOL OpenProcessToken(HANDLE, DWORD, HANDLE* token) {
  if (Security().failing.count("process")) return FALSE;
  *token = OpenToken();
  return TRUE;
}

// The buffer holds TOKEN_GROUPS followed by the SIDs its entries point at.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size, DWORD* needed) {
  auto* object = static_cast<HandleObject*>(token);
  if (!object || object->kind != HandleObject::Token) return FALSE;
  if (kind == TokenElevation) {
    // The needed size is written before any failure check, so a size query with a null buffer
    // still learns it.
    if (needed) *needed = sizeof(TOKEN_ELEVATION);
    if (Security().failing.count("elevation") || buffer == nullptr || size < sizeof(TOKEN_ELEVATION)) return FALSE;
    static_cast<TOKEN_ELEVATION*>(buffer)->TokenIsElevated = Security().elevated ? 1 : 0;
    return TRUE;
  }
  if (kind != TokenGroups) return FALSE;
  const auto& groups = Security().groups;
  // TOKEN_GROUPS already holds one SID_AND_ATTRIBUTES, so only size - 1 more are added; rounding
  // up to a multiple of 8 (e.g. 28 becomes 32) aligns the StandinSid array that follows.
  std::size_t head = sizeof(TOKEN_GROUPS) + (groups.empty() ? 0 : groups.size() - 1) * sizeof(SID_AND_ATTRIBUTES);
  head = (head + 7) & ~static_cast<std::size_t>(7);
  DWORD total = static_cast<DWORD>(head + groups.size() * sizeof(StandinSid));
  if (needed) *needed = total;
  if (Security().failing.count("info") || buffer == nullptr || size < total) return FALSE;
  auto* list = static_cast<TOKEN_GROUPS*>(buffer);
  auto* sids = reinterpret_cast<StandinSid*>(static_cast<char*>(buffer) + head);
  list->GroupCount = static_cast<DWORD>(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    sids[i] = MakeSid(groups[i].sid);
    // Each SID points into the caller's buffer, so it lives as long as that buffer and is not
    // given to FreeSid.
    list->Groups[i].Sid = &sids[i];
    list->Groups[i].Attributes = groups[i].attributes;
  }
  return TRUE;
}

BOOL AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // More than eight sub-authorities would not fit in sub; values past count are ignored.
  if (Security().failing.count("sid") || count > 8) return FALSE;
  auto* made = new StandinSid{};
  std::memcpy(made->authority, authority->Value, 6);
  made->count = count;
  DWORD values[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (int i = 0; i < count; ++i) made->sub[i] = values[i];
  *sid = made;
  return TRUE;
}

BOOL EqualSid(PSID a, PSID b) {
  auto* x = static_cast<StandinSid*>(a);
  auto* y = static_cast<StandinSid*>(b);
  // Two SIDs match only when count, all six authority bytes and the first count sub-authorities
  // agree.
  if (!x || !y || x->count != y->count || std::memcmp(x->authority, y->authority, 6) != 0) return FALSE;
  for (int i = 0; i < x->count; ++i)
    if (x->sub[i] != y->sub[i]) return FALSE;
  return TRUE;
}

void* FreeSid(PSID sid) {
  delete static_cast<StandinSid*>(sid);
  return nullptr;
}

BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision, void** descriptor, DWORD* size) {
  if (Security().failing.count("descriptor") || revision != SDDL_REVISION_1 || !text || !descriptor) return FALSE;
  // The descriptor keeps its own copy of the text, so the caller's string may go afterwards.
  auto* made = new StandinDescriptor;
  std::memcpy(made->magic, kDescriptorMagic, sizeof kDescriptorMagic);
  made->sddl = text;
  ++Security().live_descriptors;
  *descriptor = made;
  // The reported size is that of the struct holding the text, not the text's length.
  if (size) *size = static_cast<DWORD>(sizeof *made);
  return TRUE;
}

HLOCAL LocalFree(HLOCAL block) {
  if (!block) return nullptr;
  // Every non-null block is taken to be a StandinDescriptor from the conversion above, and the
  // live count drops by one.
  delete static_cast<StandinDescriptor*>(block);
  --Security().live_descriptors;
  return nullptr;
}
