/*
 * Removes the temporary package and the folders a build made when SIGINT, SIGTERM or SIGHUP
 * arrives, then lets the signal end the process. The build's thread records paths in static
 * buffers through WatchTempFile and WatchMadeFolders while InterruptionHeld blocks the three
 * signals. Each live flag is cleared before its buffer is copied and set after, so a failed copy
 * leaves nothing watched. The Forget calls only clear the flags.
 */
#include "packer/build/interrupted_build.h"

#include <unistd.h>

#include <cstring>

namespace packer {
namespace {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the build's thread with the signals held; read by the handler.
char g_temp[kLongestWatchedPath];
volatile sig_atomic_t g_temp_live = 0;
char g_folders[kLongestWatchedPath];
std::size_t g_folders_length = 0;     // strlen(g_folders)
std::size_t g_shallowest_length = 0;  // the last folder to remove: g_folders cut to this
volatile sig_atomic_t g_folders_live = 0;

extern "C" void OnInterruption(int signal_number) {
  if (g_temp_live) unlink(g_temp);
  if (g_folders_live) {
    std::size_t n = g_folders_length;
    // Removes folders from the deepest upward, cutting the buffer at each slash: "out/a/b" with a
    // shallowest length of 3 removes out/a/b, then out/a, then out, and stops when the walk back
    // reaches the start.
    while (n >= g_shallowest_length && n > 0) {
      g_folders[n] = '\0';
      rmdir(g_folders);
      while (n > 0 && g_folders[n - 1] != '/') --n;  // up to the parent folder
      if (n == 0) break;
      --n;
    }
  }
  struct sigaction ordinary;
  std::memset(&ordinary, 0, sizeof ordinary);
  ordinary.sa_handler = SIG_DFL;
  // The default action is restored first, so the re-raised signal ends the process instead of
  // entering this handler again.
  sigaction(signal_number, &ordinary, nullptr);
  raise(signal_number);  // held until the handler returns, then the process ends with it
}

bool Store(const std::string& path, char* buffer) {
  // The NUL needs a byte too, so a path of exactly kLongestWatchedPath bytes is refused.
  if (path.size() >= kLongestWatchedPath) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

void WatchForInterruption() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int s : kWatchedSignals) {
    struct sigaction now;
    if (sigaction(s, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) continue;
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = OnInterruption;
    sigfillset(&handler.sa_mask);  // one clean-up at a time
    sigaction(s, &handler, nullptr);
  }
}

bool WatchMadeFolders(const std::string& deepest, std::size_t shallowest_length) {
  InterruptionHeld held;
  g_folders_live = 0;
  if (!Store(deepest, g_folders)) return false;
  g_folders_length = deepest.size();
  g_shallowest_length = shallowest_length;
  g_folders_live = 1;
  return true;
}

void ForgetMadeFolders() { g_folders_live = 0; }

bool WatchTempFile(const std::string& path) {
  InterruptionHeld held;
  g_temp_live = 0;
  if (!Store(path, g_temp)) return false;
  g_temp_live = 1;
  return true;
}

void ForgetTempFile() { g_temp_live = 0; }

InterruptionHeld::InterruptionHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : kWatchedSignals) sigaddset(&held, s);
  pthread_sigmask(SIG_BLOCK, &held, &before_);
}

InterruptionHeld::~InterruptionHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace packer
