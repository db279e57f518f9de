// Package fixtures: a stand-in stub image and whole packages made with the
// package writer, written onto the test's drive C: and opened as PackageFile;
// the stubs and companions of this tree's Windows builds; version information
// with every field filled.
#pragma once

#include <string>
#include <vector>

#include "packer/pe/version_info.h"
#include "packer/zip/package_writer.h"

namespace testenv {

// A stub image of exactly the stub size (an "MZ" and zeros): what precedes the header.
packer::Bytes FakeStub();
// Stub + header + texts + archive of `entries`.
packer::Bytes MakePackage(const packer::PackageFields& fields, const std::vector<packer::ArchiveEntry>& entries,
                          const std::string& comment = "");
// Writes `bytes` to the Windows path on drive C: and opens it as g_Setup.PackageFile.
void OpenPackage(const std::string& windows_path, const packer::Bytes& bytes);

// The path of build/ARCH/NAME in this source tree (ARCH "win32" or "win64",
// NAME a stub "pellmor-stub.exe" or its companion "pellmor-stub.rsrc").
std::string BuiltStubPath(const std::string& arch, const std::string& name);
// Its bytes; empty when that build has not been made.
packer::Bytes ReadBuiltStub(const std::string& arch, const std::string& name);
// Version information with all five fields set, long ones and a non-ASCII
// copyright among them.
packer::VersionInfo FullVersionInfo();

}  // namespace testenv
