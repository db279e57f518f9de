#include "support/test_env.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/crc32.h"
#include "core/messages.h"
#include "core/path_utils.h"
#include "platform/memory.h"

namespace testenv {

using core::g_Setup;

void ResetSetupState() { core::ReleaseSetupState(); }

void BuildCrc() {
  // The table is allocated only when it is missing, so a second call reuses it; it holds 256 u32
  // entries for BuildCrcTable to fill.
  if (!g_Setup.CrcTable) g_Setup.CrcTable = static_cast<u32*>(platform::Alloc(256 * sizeof(u32)));
  core::BuildCrcTable();
}

std::string ReadHostFile(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteHostFile(const std::string& host_path, const std::string& bytes) {
  std::ofstream out(host_path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteHostFile(const std::string& host_path, const std::vector<unsigned char>& bytes) {
  WriteHostFile(host_path, std::string(bytes.begin(), bytes.end()));
}

bool HostExists(const std::string& host_path) {
  struct stat info;
  return stat(host_path.c_str(), &info) == 0;
}

namespace {

void Walk(const std::string& base, const std::string& relative, std::vector<std::string>* out) {
  DIR* dir = opendir((base + "/" + relative).c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // lstat rather than stat: a symbolic link to a folder is listed as a plain entry and never
    // followed, so the walk cannot loop.
    lstat((base + "/" + rel).c_str(), &info);
    if (S_ISDIR(info.st_mode)) {
      out->push_back(rel + "/");
      Walk(base, rel, out);
    } else {
      out->push_back(rel);
    }
  }
  closedir(dir);
}

void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    // Restores read and write rights first, so a folder a test left locked can still be listed and
    // emptied.
    chmod(path.c_str(), 0755);
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

std::vector<std::string> ListTree(const std::string& host_dir) {
  std::vector<std::string> out;
  Walk(host_dir, "", &out);
  // readdir returns entries in no set order; sorting keeps comparisons stable, with "docs/" placed
  // before "docs/readme.txt".
  std::sort(out.begin(), out.end());
  return out;
}

void Env::SetUp() {
  // mkdtemp replaces the XXXXXX in this writable array and creates a new, unique folder.
  char pattern[] = "/tmp/pellmor-test-XXXXXX";
  root_ = mkdtemp(pattern);
  standin::Reset();
  standin::SetDriveRoot('C', root_);
  mkdir((root_ + "/TEMP").c_str(), 0755);
  mkdir((root_ + "/WINDOWS").c_str(), 0755);
  mkdir((root_ + "/WINDOWS/system32").c_str(), 0755);
  ResetSetupState();
  BuildCrc();
}

void Env::TearDown() {
  ResetSetupState();
  standin::Reset();
  RemoveTree(root_);
}

}  // namespace testenv
