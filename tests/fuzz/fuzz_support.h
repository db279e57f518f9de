// Shared by every fuzz target: drive C: kept in memory by the stand-in (no file
// system calls, nothing to clean up), a clean stand-in and SetupState for each
// run, and the CRC table built once per process (it is read-only once built).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Resets the stand-in, makes C: an empty memory drive holding the folder C:\TEMP,
// zeroes g_Setup and gives it the process's CRC table.
void ResetRun();

// Resets the stand-in and zeroes g_Setup again (the CRC table stays for the
// next run).
void EndRun();

// Writes `size` bytes to C:\<name> after `prefix` bytes of zeros.
void WriteDriveFile(const char* name, const std::uint8_t* data, std::size_t size, std::size_t prefix = 0);

// The whole content of C:\<name> ("" when there is none), valid until the next call.
const std::string& ReadDriveFile(const char* name);

}  // namespace fuzzsupport
