// Where a build may put its package. The package is written beside the output
// and renamed onto it, and a rename replaces whatever bears the name: a device
// node (/dev/null as root), a pipe, a socket, a symbolic link, or one of the
// build's own inputs (-o welcome.txt --welcome welcome.txt). So the output must
// be a regular file or a new name, and none of the files the build reads; this
// is checked before any input is read.
#pragma once

#include <string>
#include <vector>

#include "packer/base/exit_codes.h"

namespace packer {

// A file the build reads, and the option or role that names it, for messages
// ("--welcome", "--config", "the packed file docs/a.txt").
struct NamedInput {
  std::string role;
  std::string path;
};

// Refuses an output that is "-" (standard output: the package is tested
// before it takes its name, so it is only ever written to a file), an
// existing device, pipe, socket or folder, or a symbolic link (which the
// rename would replace, whatever it points at). A missing output is fine.
Failure CheckOutputKind(const std::string& output);

// Refuses an output that is the same file (device and inode, links followed)
// as one of `inputs`; inputs that do not exist are left to their own checks.
Failure CheckOutputNotInput(const std::string& output, const std::vector<NamedInput>& inputs);

// Whether two paths name the same entry of the same folder (the folders
// compared by device and inode, the last names as bytes): the output's own
// name met on the walk of the source, rather than another link to its file.
bool SameName(const std::string& a, const std::string& b);

}  // namespace packer
