// CheckPackageSize: the file must end with the trailer marker, or its archive
// must end with the end record and its comment, exactly where the file ends or,
// in a signed package, where the certificate table named by the PE headers
// begins (up to 7 zero bytes may align the table to 8 in between). The bytes
// before that end, from the archive's start but at most the longest comment plus
// the record's 22 fixed bytes (and the padding), are read in one block and
// scanned from front to back. The scan never reaches into the installer's own
// image or the header and texts: their bytes may look like an end record.
#include "startup/package_size.h"

#include "core/messages.h"
#include "core/package_format.h"
#include "core/path_utils.h"
#include "core/pe_format.h"
#include "core/problem_box.h"
#include "core/run_log.h"
#include "core/setup_state.h"
#include "core/zip_format.h"
#include "platform/memory.h"
#include "platform/win32.h"
#include "startup/certificate_table.h"

namespace startup {

using core::g_Setup;
namespace {

i32 FileSize() { return static_cast<i32>(GetFileSize(g_Setup.PackageFile, nullptr)); }

// True when the last four bytes begin with the trailer marker "QWJ".
bool EndsWithTrailer() {
  u8 tail[core::kTrailerSize] = {};
  DWORD got = 0;
  core::SeekPackage(-static_cast<i32>(core::kTrailerSize), core::kSeekFromEnd);
  ReadFile(g_Setup.PackageFile, tail, core::kTrailerSize, &got, nullptr);
  return got == core::kTrailerSize && tail[0] == core::kTrailerMarker[0] && tail[1] == core::kTrailerMarker[1] &&
         tail[2] == core::kTrailerMarker[2];
}

}  // namespace

i32 FindEndRecord(const u8* block, i32 w, i32 padding) {
  for (i32 i = 0; i <= w - static_cast<i32>(core::kEndRecordSize); ++i) {
    if (ReadLe32(block + i) != core::kEndRecordSignature) continue;
    i32 end = i + static_cast<i32>(core::kEndRecordSize) + ReadLe16(block + i + core::kEndRecordCommentLengthOffset);
    if (end > w || w - end > padding) continue;
    while (end < w && block[end] == 0) ++end;
    if (end == w) return i;
  }
  return -1;
}

void FailPackageSize() {
  core::ShowBox(core::kTextBadSize, core::kCaptionError, MB_OK | MB_ICONERROR);
  core::LogExitCode(core::kExitFailed);
  CloseHandle(g_Setup.PackageFile);
  ExitProcess(core::kExitFailed);
}

void CheckPackageSize(i32 archive_base) {
  i32 size = FileSize();  // a failed query gives -1
  core::Log("package size: %u bytes", static_cast<u32>(size));
  if (size <= static_cast<i32>(core::kEndRecordSize) || archive_base < 0) FailPackageSize();
  if (EndsWithTrailer()) {
    core::Log("integrity check passed (trailer marker)");
    g_Setup.SizeCheckPassed = true;
    return;
  }

  // Where the archive must end, and how many zero bytes may follow it there.
  i32 end = size;
  i32 padding = 0;
  u32 table = 0;
  u32 table_size = 0;
  if (ReadCertificateDirectory(&table, &table_size) && (table | table_size) != 0) {
    // A table must end the file and begin behind the archive's start.
    if (table < static_cast<u32>(archive_base) || table > static_cast<u32>(size) ||
        table_size != static_cast<u32>(size) - table)
      FailPackageSize();
    end = static_cast<i32>(table);
    if (table % core::kCertificateAlignment == 0) padding = static_cast<i32>(core::kCertificateAlignment) - 1;
  }

  i32 w = end - archive_base;  // both within 0..size: no overflow
  if (w > core::kTailWindow + padding) w = core::kTailWindow + padding;
  if (w < static_cast<i32>(core::kEndRecordSize)) FailPackageSize();
  auto* block = static_cast<u8*>(platform::Alloc(static_cast<u32>(w)));
  if (!block) FailPackageSize();
  DWORD got = 0;
  core::SeekPackage(end - w, core::kSeekFromStart);
  ReadFile(g_Setup.PackageFile, block, static_cast<DWORD>(w), &got, nullptr);
  bool passed = got == static_cast<DWORD>(w) && g_Setup.FilePos >= 0 && FindEndRecord(block, w, padding) >= 0;
  platform::Free(block);
  if (!passed) FailPackageSize();
  core::Log("integrity check passed, %s", table_size != 0 ? "signed" : "not signed");
  g_Setup.SizeCheckPassed = true;
}

}  // namespace startup
