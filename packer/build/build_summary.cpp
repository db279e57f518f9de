/*
 * Formats a BuildReport into the summary line and the -v entry lines, with HumanBytes for every
 * size meant for people.
 */
#include "packer/build/build_summary.h"

#include <cstdio>

namespace packer {

std::string HumanBytes(std::uint64_t n) {
  if (n < 10000) return std::to_string(n) + (n == 1 ? " byte" : " bytes");
  const char* units[] = {"kB", "MB", "GB", "TB"};
  double value = static_cast<double>(n) / 1000;
  int unit = 0;
  // Moves up a unit while the value would print as 1000 or more. 1234567 bytes is 1234.567 kB,
  // then 1.234567 MB, printed '1.2 MB'; 999600 bytes becomes '1.0 MB', not '1000 kB'. TB is the
  // last unit.
  while (value >= 999.5 && unit < 3) {
    value /= 1000;
    ++unit;
  }
  char buffer[32];
  // One decimal is shown only below 9.95, so 9.96 prints '10 MB' rather than '10.0 MB'.
  std::snprintf(buffer, sizeof buffer, value < 9.95 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return buffer;
}

std::string SummaryLine(const std::string& output, const BuildReport& r) {
  std::string line = output + ": " + std::to_string(r.files) + (r.files == 1 ? " file" : " files");
  if (r.folders) line += ", " + std::to_string(r.folders) + (r.folders == 1 ? " empty folder" : " empty folders");
  line += ", " + HumanBytes(r.bytes_in) + " in, package ";
  // Sizes under 10000 are already exact in bytes, so the exact count is added only beside rounded
  // ones.
  line += r.package_size < 10000 ? HumanBytes(r.package_size)
                                 : HumanBytes(r.package_size) + " (" + std::to_string(r.package_size) + " bytes)";
  line += "; stub " + r.stub + " (" + r.stub_arch + "); code page " + r.codepage + "; " + r.signature;
  if (!r.vcs_left_out.empty()) {
    line += "; left out";
    for (std::size_t i = 0; i < r.vcs_left_out.size() && i < 3; ++i) line += (i ? ", " : " ") + r.vcs_left_out[i];
    if (r.vcs_left_out.size() > 3) line += " and " + std::to_string(r.vcs_left_out.size() - 3) + " more";
  }
  return line;
}

std::string EntryLine(const BuildReport::Entry& e) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "  %-8s %10llu %10llu  ", e.deflated ? "deflated" : "stored",
                static_cast<unsigned long long>(e.packed), static_cast<unsigned long long>(e.size));
  return buffer + e.name;
}

}  // namespace packer
