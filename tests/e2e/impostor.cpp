// The impostor: a program that the end-to-end tests plant under an engine's name
// (RunDll32.exe beside a package and inside its archive, RunDll.exe in the Windows
// directory). When it runs it leaves C:\e2e\impostor-ran.txt behind: its own full
// path on the first line, its command line on the second, so a test can tell
// which copy was started and with what. Built with mingw (x86_64, GUI, no window).
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  HANDLE file = CreateFileA("C:\\e2e\\impostor-ran.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* line = GetCommandLineA();
    DWORD written = 0;
    WriteFile(file, path, length, &written, nullptr);
    WriteFile(file, "\r\n", 2, &written, nullptr);
    WriteFile(file, line, lstrlenA(line), &written, nullptr);
    CloseHandle(file);
  }
  return 0;
}
