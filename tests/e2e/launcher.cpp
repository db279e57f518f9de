// The launcher: starts a program, waits for it and reports its whole exit code.
// A process's exit code is 32 bits wide, but Wine hands a Linux shell only its
// low 8 bits; the end-to-end tests read the whole code (1602, 1603, an engine's
// own) from this program's output. Built with mingw (x86_64, console).
//
// Usage: launcher.exe PROGRAM [ARGUMENTS] -> prints "launcher: exit code N", exits
// with N. PROGRAM starts in the launcher's current directory, with its
// environment; its command line is PROGRAM in quotes, then ARGUMENTS (one
// argument here, handed on exactly as it arrives, quotes and all).
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: launcher.exe PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  static char command_line[32768];
  std::snprintf(command_line, sizeof command_line, argc == 3 ? "\"%s\" %s" : "\"%s\"", argv[1],
                argc == 3 ? argv[2] : "");
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(argv[1], command_line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("launcher: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  DWORD code = 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("launcher: exit code %lu\n", code);
  std::fflush(stdout);
  return static_cast<int>(code);
}
