// What an interrupted build leaves behind is removed: on SIGINT, SIGTERM and
// SIGHUP, the temporary package and the folders made on the way to the
// output, as a failed build removes them; then the signal takes its ordinary
// course and ends the process. A signal handler may call only
// async-signal-safe functions, so the paths live in fixed static buffers and
// the handler calls unlink, rmdir, sigaction and raise alone.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>

namespace packer {

// Longest path the handler can remove, its NUL included.
constexpr std::size_t kLongestWatchedPath = 4096;

// Installs the handler for the three signals (once per process). A signal
// the process was started ignoring (nohup) stays ignored.
void WatchForInterruption();

// The folders made on the way to the output: `deepest` and every folder above
// it down to the one that `deepest` cut to `shallowest_length` bytes names.
// Removed deepest first, each only when empty. False, and nothing watched,
// when the path does not fit.
bool WatchMadeFolders(const std::string& deepest, std::size_t shallowest_length);
void ForgetMadeFolders();

// The temporary package, unlinked on interruption. False, and nothing
// watched, when the path does not fit.
bool WatchTempFile(const std::string& path);
void ForgetTempFile();

// Holds the three signals back while it lives, so that a file or folder and
// its record come into being together; a signal that came meanwhile is
// handled when it ends.
class InterruptionHeld {
 public:
  InterruptionHeld();
  ~InterruptionHeld();
  InterruptionHeld(const InterruptionHeld&) = delete;
  InterruptionHeld& operator=(const InterruptionHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace packer
