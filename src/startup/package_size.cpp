// CheckPackageSize reads the tail of the file (at most 65558 bytes: the longest
// comment plus the end record's 22 fixed bytes) in one read and scans it from front
// to back for an end record whose comment ends exactly at the end of the file.
#include "startup/package_size.h"

#include "core/messages.h"
#include "core/package_format.h"
#include "core/path_utils.h"
#include "core/setup_state.h"
#include "core/zip_format.h"
#include "platform/memory.h"
#include "platform/win32.h"

namespace startup {

using core::g_Setup;
namespace {

i32 FileSize() { return static_cast<i32>(GetFileSize(g_Setup.PackageFile, nullptr)); }

// True when the file passes; `block` holds w bytes.
bool TailPasses(u8* block, i32 w) {
  DWORD got = 0;
  core::SeekPackage(-static_cast<i32>(core::kTrailerSize), core::kSeekFromEnd);
  ReadFile(g_Setup.PackageFile, block, core::kTrailerSize, &got, nullptr);
  if (got == core::kTrailerSize && block[0] == core::kTrailerMarker[0] && block[1] == core::kTrailerMarker[1] &&
      block[2] == core::kTrailerMarker[2])
    return true;

  core::SeekPackage(-w, core::kSeekFromEnd);
  got = 0;
  ReadFile(g_Setup.PackageFile, block, static_cast<DWORD>(w), &got, nullptr);
  if (got < static_cast<DWORD>(w) || g_Setup.FilePos < 0) return false;
  for (i32 i = 0; i <= w - static_cast<i32>(core::kEndRecordSize); ++i) {
    if (ReadLe32(block + i) != core::kEndRecordSignature) continue;
    u32 comment = ReadLe16(block + i + core::kEndRecordCommentLengthOffset);
    if (static_cast<i64>(FileSize()) == static_cast<i64>(g_Setup.FilePos) + i + core::kEndRecordSize + comment)
      return true;
  }
  return false;
}

}  // namespace

void FailPackageSize() {
  MessageBoxA(nullptr, core::kTextBadSize, core::kCaptionError, MB_OK | MB_ICONERROR);
  CloseHandle(g_Setup.PackageFile);
  ExitProcess(0);
}

void CheckPackageSize() {
  i32 size = FileSize();  // a failed query gives -1
  i32 w = size < core::kTailWindow ? size : core::kTailWindow;
  if (w <= static_cast<i32>(core::kEndRecordSize)) FailPackageSize();
  auto* block = static_cast<u8*>(platform::Alloc(static_cast<u32>(w)));
  if (!block) FailPackageSize();
  bool passed = TailPasses(block, w);
  platform::Free(block);
  if (!passed) FailPackageSize();
  g_Setup.SizeCheckPassed = true;
}

}  // namespace startup
