// What a build did, for the one summary line it prints (and, with -v, a line
// per entry): files and bytes in, the package's size, the stub variant, the
// code page, whether the package is signed, and what was left out on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packer {

struct BuildReport {
  std::size_t files = 0;          // file entries
  std::size_t folders = 0;        // entries of empty folders
  std::uint64_t bytes_in = 0;     // the files' bytes
  std::uint64_t package_size = 0;
  std::string stub;               // the stub file's name ("pellmor-stub-utf8.exe")
  std::string stub_path;          // where it was found
  std::string companion_path;     // where its resources came from, when not from the stub itself
  std::string stub_arch;          // what the stub is built for: "win32", "win64", ... (pe_machine.h)
  std::string codepage;           // "1252", "UTF-8"
  // What signing made of the package; the signing step sets it.
  std::string signature = "not signed";
  std::vector<std::string> vcs_left_out;  // version-control folders left out
  struct Entry {
    std::string name;  // UTF-8
    bool deflated = false;
    std::uint64_t packed = 0;
    std::uint64_t size = 0;
  };
  std::vector<Entry> entries;  // in archive order
};

// "Setup.exe: 12 files, 1.2 MB in, package 480 kB (480125 bytes); stub
// pellmor-stub.exe (win32); code page 1252; not signed", and "; left out .git"
// when version-control folders were left out.
std::string SummaryLine(const std::string& output, const BuildReport& report);

// "deflated    407/719  hello.inf": one line of -v.
std::string EntryLine(const BuildReport::Entry& entry);

// "22 MB", "810 bytes": sizes for people, in decimal units.
std::string HumanBytes(std::uint64_t n);

}  // namespace packer
