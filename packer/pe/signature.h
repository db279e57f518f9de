// What list and test say about a package's Authenticode signature: where the
// PE headers place the certificate table, whether it stands where the
// installer's integrity check accepts it, and who signed. The verdict itself is
// the installer's (its CheckPackageSize runs in the package reader); this
// module only explains it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

struct SignatureView {
  bool pe_headers = false;  // the stub image begins with PE headers that have a security directory
  bool present = false;     // the directory names a table (offset or size nonzero)
  std::uint32_t offset = 0;  // file offset of the table
  std::uint32_t size = 0;    // its size, the aligned entries included
  std::string subject;       // the signer's subject ("CN=..., O=..."); empty when it cannot be read
};

// Why the integrity check refuses a package that has a table: bytes added
// after it, a table cut short, one that begins before the archive, or an end
// record that does not end where the table begins. `archive_base` and
// `file_size` as the installer sees them. Empty when the table is placed as
// the installer accepts it (the end record may still be missing).
std::string TablePlacementProblem(const SignatureView& view, std::int64_t archive_base, std::uint64_t file_size);

// The signer's subject from a certificate table: the first WIN_CERTIFICATE
// entry (revision 2.0, PKCS#7 signed data), its first SignerInfo, the
// certificate with that signer's issuer and serial number, and its subject in
// the order Windows shows it (CN first). Empty when any of it cannot be read:
// a damaged, truncated or unusual signature is never guessed at. Control
// characters and bytes that are not UTF-8 come out as \xNN escapes.
std::string SignerSubject(const std::vector<std::uint8_t>& table);

}  // namespace packer
