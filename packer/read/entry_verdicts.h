// The verdict over a package's entries once the walk is done, for test and
// extract: who is to blame for each failure, and the lines that say so.
//
// A wrong password shows itself in the encryption header's check byte, but the
// check is one byte: one entry in 256 passes it by chance and then fails its
// CRC-32 or its decoding, which alone would read as damage. So the password
// is taken for right only when an encrypted entry with data decodes whole with
// it; otherwise every encrypted entry that failed is counted as refusing the
// password, whatever its check byte said. On a package of thousands of entries
// the lines are bounded: a few of each kind, then how many more.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "packer/read/package_reader.h"

namespace packer {

// Re-attributes the failures of encrypted entries to a wrong password (see
// above) when `password_given`; their status becomes WrongPassword and their
// message says the check byte matched by chance.
void AttributeWrongPassword(std::vector<EntryResult>* entries, bool password_given);

struct ProblemLine {
  std::string text;
  int status = 0;  // exit_codes.h
};

// The problems of the entries in walk order, at most `per_kind` lines for each
// kind (wrong password, damaged, could not be written), then one line for each
// kind with how many more there were, and for a wrong password one line with
// the count. Entries without a password given are counted elsewhere.
std::vector<ProblemLine> EntryProblemLines(const std::vector<EntryResult>& entries, std::size_t per_kind);

}  // namespace packer
