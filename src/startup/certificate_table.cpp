// ReadCertificateDirectory: e_lfanew at 0x3C of the DOS header, the "PE\0\0"
// signature there, the optional header's magic (PE32 or PE32+) that decides
// where NumberOfRvaAndSizes and the data directories stand, then directory 4.
// The headers are read only from inside the stub image: a pointer that leads
// past it belongs to no image of ours, and the file is then taken as unsigned.
#include "startup/certificate_table.h"

#include "core/package_format.h"
#include "core/path_utils.h"
#include "core/pe_format.h"
#include "core/setup_state.h"
#include "platform/win32.h"

namespace startup {

using core::g_Setup;

bool ReadCertificateDirectory(u32* offset, u32* size) {
  u8 headers[core::kPeHeadersRead];
  DWORD got = 0;
  core::SeekPackage(static_cast<i32>(core::kDosNewHeaderOffset), core::kSeekFromStart);
  ReadFile(g_Setup.PackageFile, headers, 4, &got, nullptr);
  u32 signature_at = ReadLe32(headers);
  if (got != 4 || signature_at > static_cast<u32>(core::kStubSize) - core::kPeHeadersRead) return false;
  got = 0;
  core::SeekPackage(static_cast<i32>(signature_at), core::kSeekFromStart);
  ReadFile(g_Setup.PackageFile, headers, sizeof headers, &got, nullptr);
  if (got != sizeof headers || ReadLe32(headers) != core::kPeSignature) return false;

  const u8* optional = headers + core::kOptionalHeaderOffset;
  u32 count_at = core::kDirectoryCountPe32;
  u32 directories = core::kDirectoriesPe32;
  u16 magic = ReadLe16(optional);
  if (magic == core::kOptionalMagicPe32Plus) {
    count_at = core::kDirectoryCountPe32Plus;
    directories = core::kDirectoriesPe32Plus;
  } else if (magic != core::kOptionalMagicPe32) {
    return false;
  }
  if (ReadLe32(optional + count_at) <= core::kSecurityDirectory) return false;
  const u8* entry = optional + directories + core::kSecurityDirectory * core::kDataDirectorySize;
  *offset = ReadLe32(entry);
  *size = ReadLe32(entry + 4);
  return true;
}

}  // namespace startup
