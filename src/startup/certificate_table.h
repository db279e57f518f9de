// Where the PE headers at the start of the package place the Authenticode
// certificate table (a signature appended behind the archive).
#pragma once

#include "platform/types.h"

namespace startup {

// Reads the security directory of the PE headers at the start of PackageFile
// (PE32 or PE32+). True when the stub image begins with such headers and they
// have that directory: `offset` (a file offset) and `size` are its two fields,
// both 0 in an unsigned image. False when there are no such headers (the
// headers must lie inside the stub image). Moves the package position.
bool ReadCertificateDirectory(u32* offset, u32* size);

}  // namespace startup
