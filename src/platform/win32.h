// The Win32 subset the installer calls. On Windows this is the real <windows.h>;
// on Linux it declares our stand-in (src/platform/posix/), written from what the
// installer expects of each call. This list is also the import gate's allow-list:
// the stub may import only KERNEL32, USER32, ADVAPI32 and msvcrt.
//
// Files (KERNEL32)
//   CreateFileA          open the package for reading, create output files; paths
//                        below MAX_PATH. CREATE_NEW fails on any existing name, a
//                        link included. Sharing: an open fails while another handle
//                        on the file does not share what it asks for, and a delete
//                        or rename fails while one does not share deleting.
//                        FILE_FLAG_BACKUP_SEMANTICS opens a directory
//   CreateFileW          the same for a wide path; "\\?\" lifts the MAX_PATH limit
//   ReadFile/WriteFile   count of bytes actually moved is reported
//   GetLastError         after a failed WriteFile: ERROR_DISK_FULL when the disk has no room
//   SetFilePointer       32-bit positions; INVALID_SET_FILE_POINTER on failure
//   GetFileSize          low 32 bits; INVALID_FILE_SIZE on failure
//   GetFileInformationByHandle  volume, file index, size and times of an open handle
//   CloseHandle, DeleteFileA, GetFileAttributesA (INVALID_FILE_ATTRIBUTES when absent;
//                        FILE_ATTRIBUTE_REPARSE_POINT on a link or junction)
//   FindFirstFileA       '*' and '?' wildcards in the last component; FindClose
//   SetFileTime, DosDateTimeToFileTime, LocalFileTimeToFileTime
// Directories (KERNEL32)
//   CreateDirectoryA     fails on any existing name (a link included); a security
//                        descriptor, when given, becomes the directory's own
//   RemoveDirectoryA     only empty directories go
//   GetCurrentDirectoryW, SetCurrentDirectoryA, GetSystemDirectoryA
//   GetWindowsDirectoryA no trailing '\'; length without the NUL, or the size needed
//   GetTempPathW         ends in '\'
//   GetFullPathNameW     a relative path made absolute against the current directory
//   GetShortPathNameA/W  write only when the short form fits the buffer; a path
//                        without short names comes back unchanged
// Text (KERNEL32)
//   WideCharToMultiByte  CP_ACP; WC_NO_BEST_FIT_CHARS with lpUsedDefaultChar tells
//                        whether the code page holds every character (a code page
//                        such as UTF-8 refuses both and holds everything)
//                        (U+00B9 as C2 B9 tells that the ANSI code page is UTF-8)
//   MultiByteToWideChar  CP_ACP: a name of the code page as the wide calls take it, and
//                        the log's way to UTF-8; a null output asks the size
//   LocalFree            frees what the security conversion allocated
//   lstrcmpiA            0 when two texts are equal without regard to case
// Module and process (KERNEL32)
//   GetModuleHandleA, GetModuleFileNameW, GetProcAddress, ExitProcess
//   Looked up by name (core::KernelProc), so that older systems still start:
//   SetDefaultDllDirectories, SetProcessMitigationPolicy, GetTempPath2W,
//   IsWow64Process2, IsWow64Process. The stand-in hands out only those a test provides.
//   GetCommandLineW      the whole command line, program name first
//   GetLocalTime         the log's default name
//   CreateProcessA, WaitForSingleObject, GetExitCodeProcess
//   GetVersionExA
//   GetCurrentThread     a pseudo handle: no need to close it
//   platform::CurrentProcess (below) stands for GetCurrentProcess, whose result is
//                        a documented constant
// Security (ADVAPI32): the Administrators test and the working folder's protection
//   OpenThreadToken, OpenProcessToken, GetTokenInformation (TokenGroups, TokenElevation),
//   AllocateAndInitializeSid, EqualSid, FreeSid
//   ConvertStringSecurityDescriptorToSecurityDescriptorA  an SDDL text as a
//                        descriptor, freed with LocalFree (Windows 2000 and later)
//   SystemFunction036    (RtlGenRandom) fills a buffer with random bytes (Windows XP and later)
// Native calls (ntdll, looked up with GetProcAddress, never imported; ntdll is in
// every NT process, so nothing can be planted in its place)
//   NtCreateFile         FILE_CREATE of a directory named relative to an open folder
//                        (RootDirectory): the handle of that very creation, or a
//                        failure when anything at all has the name
//   NtSetInformationFile FileDispositionInformation: the file or empty folder the
//                        handle (opened with DELETE) is on goes when it closes
// User interface (USER32)
//   DialogBoxParamA      runs a modal dialog from a template among the resources; an
//                        owner window is disabled while the dialog runs
//   EndDialog, GetDlgItem, SendMessageA (WM_SETTEXT, BM_CLICK, BM_GETCHECK)
//   SetWindowTextA, GetDlgItemTextA (copies at most size - 1 characters)
//   SetFocus, EnableWindow, SetForegroundWindow
//   GetWindowRect, GetSystemMetrics, SetWindowPos, MessageBoxA
//   PeekMessageA, TranslateMessage, DispatchMessageA
//   PostMessageA         queued for the window; a modal dialog's loop delivers it
//   wsprintfA, wvsprintfA  %u, %s, %S (a UTF-16 text through the ANSI code page) and
//                        zero-padded widths such as %02u; at most 1024 characters
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <sddl.h>  // ConvertStringSecurityDescriptorToSecurityDescriptorA, SDDL_REVISION_1
#include <winternl.h>  // OBJECT_ATTRIBUTES, IO_STATUS_BLOCK, NTSTATUS for the native calls

// RtlGenRandom, exported by ADVAPI32 under this name (<ntsecapi.h> declares it too).
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

#else  // the POSIX stand-in

#include <cstdarg>
#include <cstdint>

#define WINAPI
#define CALLBACK

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = unsigned int;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPSTR = char*;
using LPCSTR = const char*;
using WCHAR = char16_t;  // UTF-16 code units, as on Windows
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using HLOCAL = void*;
using PSID = void*;
using HANDLE = void*;
struct HWND__;
struct HINSTANCE__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE__*;
using FARPROC = void (*)();
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD MAX_PATH = 260;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD DELETE = 0x00010000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
constexpr DWORD SDDL_REVISION_1 = 1;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr UINT PM_REMOVE = 0x0001;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr int DWLP_MSGRESULT = 0;

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SECURITY_BUILTIN_DOMAIN_RID = 32;
constexpr DWORD DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr DWORD SE_GROUP_ENABLED = 0x4;
constexpr DWORD SE_GROUP_USE_FOR_DENY_ONLY = 0x10;
constexpr WORD IMAGE_FILE_MACHINE_UNKNOWN = 0;

constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
constexpr WORD SW_SHOWDEFAULT = 10;
constexpr DWORD CREATE_NEW_CONSOLE = 0x10;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

inline WORD LOWORD(std::uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(std::uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  char cFileName[MAX_PATH];
  char cAlternateFileName[14];
};

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char szCSDVersion[128];
};

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  BYTE* lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

struct RECT {
  LONG left, top, right, bottom;
};
struct POINT {
  LONG x, y;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
#define SECURITY_NT_AUTHORITY \
  { 0, 0, 0, 0, 0, 5 }
struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];
};
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenElevation = 20 };
struct TOKEN_ELEVATION {
  DWORD TokenIsElevated;
};

struct SYSTEMTIME {
  WORD wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

// Native calls (looked up with GetProcAddress on the module "ntdll.dll")
using NTSTATUS = LONG;
using ULONG = std::uint32_t;
using ACCESS_MASK = DWORD;
using BOOLEAN = BYTE;
struct UNICODE_STRING {
  WORD Length;  // bytes, without a NUL
  WORD MaximumLength;
  WCHAR* Buffer;
};
struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  UNICODE_STRING* ObjectName;
  ULONG Attributes;
  void* SecurityDescriptor;
  void* SecurityQualityOfService;
};
struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  std::uintptr_t Information;
};
union LARGE_INTEGER {
  long long QuadPart;
};
enum FILE_INFORMATION_CLASS { FileDispositionInformation = 13 };
constexpr ULONG OBJ_CASE_INSENSITIVE = 0x40;
constexpr ULONG FILE_CREATE = 2;
constexpr ULONG FILE_DIRECTORY_FILE = 0x1;
constexpr ULONG FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x80;
#define NTAPI
BOOLEAN SystemFunction036(void* buffer, ULONG length);

// Files
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD attributes, HANDLE template_file);
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD disposition,
                   DWORD attributes, HANDLE template_file);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);
DWORD GetLastError();
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL CloseHandle(HANDLE handle);
BOOL DeleteFileA(LPCSTR name);
DWORD GetFileAttributesA(LPCSTR name);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* found);
BOOL FindClose(HANDLE search);
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write);
BOOL DosDateTimeToFileTime(WORD dos_date, WORD dos_time, FILETIME* time);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
// Directories
BOOL CreateDirectoryA(LPCSTR name, SECURITY_ATTRIBUTES* security);
BOOL RemoveDirectoryA(LPCSTR name);
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR name);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
DWORD GetShortPathNameA(LPCSTR long_path, LPSTR short_path, DWORD size);
DWORD GetShortPathNameW(LPCWSTR long_path, LPWSTR short_path, DWORD size);
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part);
// Text
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR bytes, int count, LPWSTR out, int out_size);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_count, LPSTR out, int out_size,
                        LPCSTR default_char, BOOL* used_default);
HLOCAL LocalFree(HLOCAL block);
int lstrcmpiA(LPCSTR a, LPCSTR b);
// Module and process
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
[[noreturn]] void ExitProcess(UINT code);
LPWSTR GetCommandLineW();
void GetLocalTime(SYSTEMTIME* time);
BOOL CreateProcessA(LPCSTR application, LPSTR command_line, SECURITY_ATTRIBUTES* process_security,
                    SECURITY_ATTRIBUTES* thread_security, BOOL inherit_handles, DWORD flags, void* environment,
                    LPCSTR current_directory, STARTUPINFOA* startup, PROCESS_INFORMATION* process);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);
HANDLE GetCurrentThread();
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Security
BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL open_as_self, HANDLE* token);
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, void* buffer, DWORD size, DWORD* needed);
BOOL AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid);
BOOL EqualSid(PSID a, PSID b);
void* FreeSid(PSID sid);
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR text, DWORD revision, void** descriptor, DWORD* size);
// User interface
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC procedure, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
HWND SetFocus(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL SetForegroundWindow(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);
int GetSystemMetrics(int index);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
int wsprintfA(LPSTR out, LPCSTR format, ...);
int wvsprintfA(LPSTR out, LPCSTR format, va_list arguments);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

#endif  // _WIN32

namespace platform {
// The pseudo handle GetCurrentProcess returns: documented as the constant
// (HANDLE)-1, valid only in the calling process and never closed. Taken as the
// constant it needs no call and no import.
inline HANDLE CurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)); }
}  // namespace platform
