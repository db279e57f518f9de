// The package extension record at the start of the extra data (see
// core/package_format.h): the flags a newer packer sets for the installer.
#pragma once

namespace startup {

// Reads the record from the package file's current position, the first byte of
// the extra data (ReadPackageHeader calls it right after the texts), and sets
// PackageFlags from it. Only extra data of at least 16 bytes that begin with
// "PMXR" count; anything else leaves PackageFlags 0. Moves the file position.
void ReadExtensionRecord();

}  // namespace startup
