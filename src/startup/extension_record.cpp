// The extension record: "PMXR", version (u16), record size (u16), flags (u32),
// reserved (u32). Newer versions may grow the record; the flags keep their
// place, so any version is read for them.
#include "startup/extension_record.h"

#include "core/package_format.h"
#include "core/setup_state.h"
#include "platform/win32.h"

namespace startup {

using core::g_Setup;

void ReadExtensionRecord() {
  if (g_Setup.ExtraLen < static_cast<i32>(core::kExtensionRecordSize)) return;
  u8 record[core::kExtensionRecordSize];
  DWORD got = 0;
  if (!ReadFile(g_Setup.PackageFile, record, sizeof record, &got, nullptr) || got != sizeof record) return;
  for (u32 i = 0; i < core::kExtensionMagicSize; ++i)
    if (record[i] != static_cast<u8>(core::kExtensionMagic[i])) return;
  g_Setup.PackageFlags = ReadLe32(record + core::kExtensionFlagsOffset);
}

}  // namespace startup
