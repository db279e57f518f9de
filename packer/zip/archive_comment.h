// The archive comment of a package: one line that records the package's code
// page ("Pellmor package, code page 1250"), so that list, test and extract
// read its names and texts right without being told. The installer ignores
// the comment; the integrity check only needs the end record and its comment
// to end the file, which they do.
#pragma once

#include <string>

#include "packer/text/codepage.h"

namespace packer {

// The comment pellmor-pack writes for a package in `page`.
std::string ArchiveComment(const CodePage& page);

// The code page a comment records ("1250", "UTF-8"); "" when it records none.
std::string CodePageOfComment(const std::string& comment);

// The code page recorded in the package at `path`; "" when it has no end
// record, or its comment records none (packages from older pellmor-pack, or
// from other tools).
std::string RecordedCodePage(const std::string& path);

}  // namespace packer
