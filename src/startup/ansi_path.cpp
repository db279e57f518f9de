// The ANSI form of a wide path: the path converted when the ANSI code page holds
// it exactly, else the short (8.3) form, whose generated names are plain letters.
#include "startup/ansi_path.h"

#include "platform/memory.h"

namespace startup {
namespace {

// A MAX_PATH path in the widest ANSI code page (UTF-8: three bytes for each
// UTF-16 unit), NUL included.
constexpr u32 kConvertSize = 3 * (MAX_PATH + 1);

// Length of the ANSI form of `wide` in `out` (kConvertSize bytes), or -1 when the
// code page cannot hold every character. WC_NO_BEST_FIT_CHARS keeps a letter the
// code page lacks from becoming a look-alike (another name); lpUsedDefaultChar
// then reports it. Code pages such as UTF-8 take neither and refuse the call:
// they hold every character, so the plain conversion is exact.
i32 Convert(const WCHAR* wide, char* out) {
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, kConvertSize, nullptr, &lossy);
  if (n == 0) {
    lossy = FALSE;
    n = WideCharToMultiByte(CP_ACP, 0, wide, -1, out, kConvertSize, nullptr, nullptr);
  }
  return n > 0 && !lossy ? n - 1 : -1;
}

}  // namespace

AnsiForm ToAnsiPath(const WCHAR* wide, char* out, u32 capacity) {
  char converted[kConvertSize];
  i32 n = Convert(wide, converted);
  if (n < 0 || static_cast<u32>(n) >= capacity) {
    WCHAR short_form[MAX_PATH];
    DWORD length = GetShortPathNameW(wide, short_form, MAX_PATH);
    i32 k = length > 0 && length < MAX_PATH ? Convert(short_form, converted) : -1;
    if (k < 0) return n < 0 ? AnsiForm::Foreign : AnsiForm::TooLong;
    if (static_cast<u32>(k) >= capacity) return AnsiForm::TooLong;
    n = k;
  }
  platform::CopyBytes(out, converted, static_cast<u32>(n) + 1);
  return AnsiForm::Fits;
}

}  // namespace startup
