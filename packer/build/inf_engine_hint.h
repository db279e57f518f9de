// What in an INF file asks for the system's native setup engine on 64-bit
// Windows: files copied into the Windows or system folders (DIRID 10, 11, 12),
// values written under HKLM, driver sections. The 32-bit engine, which a
// package runs by default, sends the first two to SysWOW64 and Wow6432Node
// there, and cannot install drivers at all.
#pragma once

#include <string>
#include <vector>

namespace packer {

struct InfNativeNeeds {
  std::vector<int> system_dirids;  // 10, 11 or 12 as DestinationDirs name them, each once, ascending
  bool writes_hklm = false;        // an AddReg section the INF names writes under HKLM
  bool has_drivers = false;        // a [Manufacturer] section
  bool any() const { return !system_dirids.empty() || writes_hklm || has_drivers; }
};

// Reads an INF file's bytes (ANSI or UTF-8, or UTF-16LE with its byte order
// mark). Section names compare without regard to case; ';' starts a comment
// outside quotes; a line ending in '\' goes on in the next one. Never fails:
// what it cannot read asks for nothing.
InfNativeNeeds ScanInfNativeNeeds(const std::string& bytes);

// The one line pellmor-pack build says when a package with the 32-bit engine
// has an INF with such needs: what it found, and that --engine native is
// probably wanted. "" when it needs nothing.
std::string NativeEngineNote(const std::string& inf_name, const InfNativeNeeds& needs);

}  // namespace packer
