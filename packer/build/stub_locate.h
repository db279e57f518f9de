// Where the default installer stub is found: the i686 stub, its administrator
// variant (a manifest that asks for elevation), the UTF-8 variants of both (a
// manifest that makes UTF-8 the ANSI code page), or their x86_64 twins that
// the Wine tests run.
#pragma once

#include <string>
#include <vector>

namespace packer {

// "pellmor-stub.exe", "pellmor-stub-admin.exe", "pellmor-stub-utf8.exe" or
// "pellmor-stub-admin-utf8.exe".
std::string StubFileName(bool needs_admin, bool utf8);

// Candidate paths of the stub file `name`, first match wins:
//   $PELLMOR_STUB_DIR/<arch>/<name>, and for win32 also $PELLMOR_STUB_DIR/<name>
//   <dir of pellmor-pack>/<arch>/<name>, <dir>/<name> (win32),
//   <dir>/../share/pellmor/stubs/<arch>/<name>   (where cmake --install and the .deb put them)
//   <source>/build/<arch>/<name>   (the tree pellmor-pack was built from)
// `arch` is "win32" or "win64"; `env_dir`, `exe_dir` and `source_dir` may be empty.
std::vector<std::string> StubCandidates(const std::string& arch, const std::string& name, const std::string& env_dir,
                                        const std::string& exe_dir, const std::string& source_dir);

// The stub's resource-only companion: the same folder and base name, the
// extension ".rsrc" in place of the stub's last one ("a/pellmor-stub.exe" ->
// "a/pellmor-stub.rsrc"; "a/stub" -> "a/stub.rsrc"). A stub built without
// resources of its own (cmake/stub_windows.cmake) takes its dialogs, manifest,
// icon and version information from there.
std::string CompanionPath(const std::string& stub_path);

// The first candidate that exists as a regular file; "" when none does.
std::string FindStub(const std::vector<std::string>& candidates);

}  // namespace packer
