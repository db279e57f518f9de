/*
 * Names the default stub from two flags, lists where to look for it in search order, picks the
 * first regular file there, and derives the resource companion's path from a stub path.
 */
#include "packer/build/stub_locate.h"

#include <sys/stat.h>

namespace packer {

std::string StubFileName(bool needs_admin, bool utf8) {
  return std::string("pellmor-stub") + (needs_admin ? "-admin" : "") + (utf8 ? "-utf8" : "") + ".exe";
}

std::vector<std::string> StubCandidates(const std::string& arch, const std::string& name, const std::string& env_dir,
                                        const std::string& exe_dir, const std::string& source_dir) {
  std::vector<std::string> out;
  // Only win32 also looks in the bare folder, so a win64 stub is found only under its arch
  // subfolder.
  auto add_dir = [&](const std::string& dir) {
    if (dir.empty()) return;
    out.push_back(dir + "/" + arch + "/" + name);
    if (arch == "win32") out.push_back(dir + "/" + name);
  };
  add_dir(env_dir);
  add_dir(exe_dir);
  // Installed: bin/pellmor-pack beside share/pellmor/stubs/ARCH (cmake/install.cmake).
  if (!exe_dir.empty()) out.push_back(exe_dir + "/../share/pellmor/stubs/" + arch + "/" + name);
  if (!source_dir.empty()) out.push_back(source_dir + "/build/" + arch + "/" + name);
  return out;
}

std::string CompanionPath(const std::string& stub_path) {
  std::size_t slash = stub_path.rfind('/');
  std::size_t name = slash == std::string::npos ? 0 : slash + 1;
  // Example: "a.b/stub" has its last dot at 1, before the name starting at 4, so it gives
  // "a.b/stub.rsrc".
  std::size_t dot = stub_path.rfind('.');
  // A dot that opens the name (".stub") or stands in a folder's name is no extension.
  if (dot == std::string::npos || dot <= name) return stub_path + ".rsrc";
  return stub_path.substr(0, dot) + ".rsrc";
}

std::string FindStub(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    struct stat info;
    // stat follows links, so a link to a stub counts; a folder by that name does not.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return path;
  }
  return "";
}

}  // namespace packer
