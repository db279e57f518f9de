// The encoding of the INF file the setup engine is handed. The engine
// (SetupAPI's InstallHinfSection, in its own process) reads an INF that begins
// with the UTF-16 little-endian byte-order mark FF FE as Unicode, and any
// other INF in the system's ANSI code page: not in the package's code page,
// and never as UTF-8, whatever the stub's manifest makes of the installer's
// own process. So in a UTF-8 package an INF with non-ASCII bytes must be
// UTF-16; in an ANSI package it should be in the package's code page.
#pragma once

#include <string>
#include <vector>

#include "packer/base/exit_codes.h"
#include "packer/text/codepage.h"

namespace packer {

// The UTF-16 little-endian byte-order mark, and UTF-8's.
constexpr char kUtf16LeBom[] = "\xFF\xFE";
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

struct InfEncodingVerdict {
  Failure refusal;                    // a UTF-8 package's INF that the engine would misread
  std::vector<std::string> warnings;  // an ANSI package's INF in another encoding
  bool converted = false;             // `utf16` holds the INF to pack instead of the file
  std::string utf16;                  // FF FE and the text in UTF-16 little-endian
};

// Judges the INF `bytes` (`shown`: its name for messages) for a package in
// `page`. With `convert` (--inf-utf16), an INF that is not UTF-16 already is
// taken as UTF-8 (a leading byte-order mark dropped) and converted to UTF-16
// with a byte-order mark; invalid UTF-8 is refused then. Without it, a UTF-8
// package refuses an INF that holds a byte above 0x7F and does not begin with
// FF FE; an ANSI package warns when the INF looks like UTF-8 (its BOM, or
// valid multi-byte UTF-8) or holds bytes that are no characters of `page`.
InfEncodingVerdict JudgeInfEncoding(const std::string& shown, const std::string& bytes, const CodePage& page,
                                    bool convert);

}  // namespace packer
