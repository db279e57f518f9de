// The package section: the package's resources (the stub's dialogs and
// manifest with the package's own icon and version information) in a PE
// section of their own, whose raw data begins at the stub size and covers the
// package header, the texts and the extra data. The stub's code and its own
// sections stay as they are; it still finds the header at the stub size.
//
// The file, with the offsets of a package that has the section:
//   0             the stub's headers and sections; the raw data of its last
//                 section reaches to the stub size (the stub's zero padding)
//   kStubSize     the package section: the 20-byte header, the texts, the
//                 extra data: what it held before (the extension record comes
//                 first), zeros to an 8-byte boundary, the resource tree,
//                 zeros to the image's file alignment
//   ArchiveBase   the archive (then, when signed, the certificate table)
// The image's resource directory names the tree; SizeOfImage, the section
// count and SizeOfInitializedData count the new section.
//
// Why every byte is signed: Authenticode hashes the headers (SizeOfHeaders
// bytes), then each section's raw data in file order, then the bytes from the
// sum of all those sizes up to the certificate table. The sections stand end
// to end from SizeOfHeaders to ArchiveBase, so that sum is ArchiveBase, and
// the three parts cover the file up to the table without a gap or an overlap.
#pragma once

#include <string>
#include <vector>

#include "packer/pe/pe_resources.h"
#include "packer/zip/package_writer.h"

namespace packer {

// Resource data and directories start on this boundary, as linkers put them.
constexpr std::size_t kResourceAlignment = 8;

// Adds the package section to `stub` (which comes back padded to kStubSize)
// and the resource tree of `resources` to the end of `fields->extra`. The texts
// must be final: the section's length follows from them. False with `error`,
// both left as they were, when the stub's layout cannot take the section (its
// sections do not stand end to end, no room for one more section header, a
// file alignment the stub size is no multiple of, a signed stub) or the
// section would pass the largest image.
bool AddPackageSection(Bytes* stub, PackageFields* fields, const std::vector<Resource>& resources,
                       std::string* error);

}  // namespace packer
