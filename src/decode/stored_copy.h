// Copying a stored (method 0) entry from the package to OutFile.
#pragma once

namespace decode {

// Expects: PackageFile at the entry's first data byte (behind an encryption
// header), CompressedLeft = data bytes, RunningCrc started, OutFile open, and for
// an encrypted entry (LocalHeader flag bit 0) CipherKeys standing after the header.
// Copies in chunks of up to 32 KiB, deciphering on the way; folds into RunningCrc,
// and adds to WrittenSize, only the bytes each write reports as written, so a
// short write leaves the entry short. A read that delivers nothing ends the copy
// (the entry comes out short as well); the caller compares WrittenSize with the
// entry's uncompressed size.
void CopyStoredEntry();

}  // namespace decode
