// The integrity check of a downloaded package.
#pragma once

#include "platform/types.h"

namespace startup {

// Passes when the file ends with the trailer marker "QWJ" and any fourth byte;
// or when the archive that begins at `archive_base` ends with a ZIP end record
// and its comment exactly at the end of the file, or, when the PE headers name
// a certificate table that ends the file, where that table begins (up to 7
// zero bytes aligning the table to 8 may lie between). A table that does not
// end the file or begins before the archive fails. Sets SizeCheckPassed. On
// failure it does not return (FailPackageSize). Moves the package position.
void CheckPackageSize(i32 archive_base);

// The first end record in `block` (w bytes that end where the archive must
// end) whose comment ends at the block's end, or is followed there only by at
// most `padding` zero bytes: its index, or -1 when there is none.
i32 FindEndRecord(const u8* block, i32 w, i32 padding);

// The size message (error icon), PackageFile closed, the program ends with exit
// code kExitFailed. Nothing has been created by then, so no clean-up runs.
[[noreturn]] void FailPackageSize();

}  // namespace startup
