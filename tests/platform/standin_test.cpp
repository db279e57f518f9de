// The POSIX stand-in behaves as the installer expects of the real calls.
#include "platform/posix/standin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/test_env.h"

namespace {

class StandinTest : public testenv::Env {};

// DOS dates pack the year offset from bit 9, the month from bit 5 and the day in the low five
// bits; DOS times pack hours from bit 11, minutes from bit 5 and seconds halved in the low five
// bits, so 15 there stands for 30 seconds.
TEST_F(StandinTest, DosTimeBecomesFileTimeAndTheBiasAppliesOnConversion) {
  FILETIME local, utc;
  // 2024-03-15 13:45:30: date (44 << 9) | (3 << 5) | 15, time (13 << 11) | (45 << 5) | 15.
  ASSERT_TRUE(DosDateTimeToFileTime((44 << 9) | (3 << 5) | 15, (13 << 11) | (45 << 5) | 15, &local));
  // FILETIME counts 100-nanosecond ticks, split into two 32-bit halves; joining them gives one
  // count that can be compared and subtracted.
  unsigned long long ticks = (static_cast<unsigned long long>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  EXPECT_EQ(ticks, 133549839300000000ull);
  standin::SetTimeZoneBias(-60);  // UTC+1: local 13:45 is 12:45 UTC
  LocalFileTimeToFileTime(&local, &utc);
  unsigned long long utc_ticks = (static_cast<unsigned long long>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime;
  // A bias of -60 minutes moves the time by exactly one hour: 3600 seconds of ten million ticks
  // each.
  EXPECT_EQ(ticks - utc_ticks, 3600ull * 10000000ull);
  // Thirteen in the four-bit month field is out of range, so the conversion must report failure
  // instead of rolling over into the next year.
  EXPECT_FALSE(DosDateTimeToFileTime((44 << 9) | (13 << 5) | 1, 0, &local));  // month 13
}

TEST_F(StandinTest, FindFirstFileListsDotEntriesExceptAtADriveRoot) {
  mkdir(Host("C:\\d").c_str(), 0755);
  WIN32_FIND_DATAA found;
  // The folder is empty, yet "*.*" still finds "." and "..", so a valid handle comes back.
  HANDLE h = FindFirstFileA("C:\\d\\*.*", &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  // Neither dot entry starts with x, so a pattern that matches no real file gives no handle.
  EXPECT_EQ(FindFirstFileA("C:\\d\\x*", &found), INVALID_HANDLE_VALUE);
  testenv::WriteHostFile(Host("C:\\d\\Readme.TXT"), "x");
  h = FindFirstFileA("C:\\d\\Readme.TXT", &found);  // no wildcard: the name itself
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  h = FindFirstFileA("C:\\d\\*.txt", &found);  // wildcards match without regard to case
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The name comes back with its case as stored on disk, not as the pattern spelled it.
  EXPECT_STREQ(found.cFileName, "Readme.TXT");
  FindClose(h);
}

TEST_F(StandinTest, BufferSizesFollowTheWin32Convention) {
  char16_t small[4];
  standin::SetTempPath("C:\\TEMP\\");
  // "C:\TEMP\" is 8 characters; with its NUL it needs 9, which does not fit in 4, so only the
  // needed size is returned.
  EXPECT_EQ(GetTempPathW(4, small), 9u);  // needed size with NUL, nothing written
  char16_t big[64];
  // When the path fits, the count excludes the NUL.
  EXPECT_EQ(GetTempPathW(64, big), 8u);
  EXPECT_EQ(std::u16string(big), u"C:\\TEMP\\");
  standin::SetModuleFileName("C:\\Downloads\\Setup.exe");
  // GetModuleFileName truncates instead: three characters plus a NUL fill the four slots, and the
  // buffer size itself is returned.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);  // truncated, size returned
  EXPECT_EQ(std::u16string(small), u"C:\\");
}

TEST_F(StandinTest, ReadOnlyFileCannotBeReplacedAndDiskSpaceIsLimited) {
  testenv::WriteHostFile(Host("C:\\ro.txt"), "x");
  chmod(Host("C:\\ro.txt").c_str(), 0444);
  // CREATE_ALWAYS would replace the file, which a read-only host file must refuse.
  EXPECT_EQ(CreateFileA("C:\\ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetFileAttributesA("C:\\ro.txt") & FILE_ATTRIBUTE_READONLY);
  HANDLE out = CreateFileA("C:\\new.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  // From here on only 5 more bytes fit, so the next write can complete only partly.
  standin::LimitDiskSpace(5);
  DWORD written = 0;
  // The write fails as a whole, but the bytes that fit are counted and stay in the file.
  EXPECT_FALSE(WriteFile(out, "0123456789", 10, &written, nullptr));
  EXPECT_EQ(written, 5u);
  CloseHandle(out);
  EXPECT_EQ(testenv::ReadHostFile(Host("C:\\new.bin")), "01234");
}

// The same calls on a host drive and on a memory drive give the same results:
// the fuzz targets run on memory drives and must meet the rules the tests meet.
TEST_F(StandinTest, MemoryDriveFollowsTheRulesOfTheHostTree) {
  // Drive M is kept in memory, while drive C maps onto the host tree, so one transcript can be run
  // on each.
  standin::SetMemoryDrive('M');
  // Builds one line per call with its raw result, so any difference between the drives shows up as
  // a differing line in the compared strings.
  auto transcript = [](char drive) {
    std::string d(1, drive), out;
    auto note = [&out](const std::string& what, long long value) { out += what + "=" + std::to_string(value) + "\n"; };
    auto path = [&d](const std::string& rest) { return d + ":\\" + rest; };
    note("mkdir a", CreateDirectoryA(path("a").c_str(), nullptr));
    note("mkdir a again", CreateDirectoryA(path("a").c_str(), nullptr));
    note("mkdir missing parent", CreateDirectoryA(path("x\\y").c_str(), nullptr));
    HANDLE f = CreateFileA(path("a\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    note("create a\\f.txt", f != INVALID_HANDLE_VALUE);
    DWORD n = 0;
    note("write", WriteFile(f, "hello world", 11, &n, nullptr));
    note("written", n);
    // SetFilePointer returns the new position, 6, which points at the "w" of "world".
    note("seek 6", SetFilePointer(f, 6, nullptr, FILE_BEGIN));
    note("overwrite", WriteFile(f, "WORLD!", 6, &n, nullptr));
    // The overwrite leaves "hello WORLD!", still 12 bytes long.
    note("size", GetFileSize(f, nullptr));
    // From position 12, moving back 20 would land before the start; both drives must give the same
    // answer to that.
    note("seek before start", SetFilePointer(f, -20, nullptr, FILE_CURRENT));
    note("close", CloseHandle(f));
    HANDLE r = CreateFileA(path("a\\f.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[32] = {};
    note("read", ReadFile(r, buffer, sizeof buffer, &n, nullptr));
    // The buffer holds 32 bytes, so all 12 bytes are read and n says how many.
    out += std::string(buffer, n) + "\n";
    // Three bytes from the end of 12 is position 9, so the two bytes read next are "LD".
    note("seek from end", SetFilePointer(r, -3, nullptr, FILE_END));
    note("read tail", ReadFile(r, buffer, 2, &n, nullptr));
    out += std::string(buffer, n) + "\n";
    CloseHandle(r);
    note("open missing", CreateFileA(path("a\\no").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) !=
                             INVALID_HANDLE_VALUE);
    note("create in missing folder", CreateFileA(path("b\\f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                                 nullptr) != INVALID_HANDLE_VALUE);
    note("create on a folder",
         CreateFileA(path("a").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) != INVALID_HANDLE_VALUE);
    note("create below a file", CreateFileA(path("a\\f.txt\\g").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                            0, nullptr) != INVALID_HANDLE_VALUE);
    note("mkdir below a file", CreateDirectoryA(path("a\\f.txt\\g").c_str(), nullptr));
    note("attributes of a folder", GetFileAttributesA(path("a").c_str()));
    note("attributes of a file", GetFileAttributesA(path("a\\f.txt").c_str()));
    // A trailing backslash asks for the file as a folder; the value recorded is whatever both
    // drives return for that.
    note("attributes of a file as a folder", GetFileAttributesA(path("a\\f.txt\\").c_str()));
    note("attributes of nothing", GetFileAttributesA(path("zz").c_str()));
    // "." and ".." are resolved inside the path, so this names the same file as "a\f.txt".
    note("attributes through ..", GetFileAttributesA(path("a\\..\\a\\.\\f.txt").c_str()));
    WIN32_FIND_DATAA found;
    // The first name found: the host lists a folder in its own order, so only
    // where one name can match.
    for (const char* pattern : {"a\\*.*", "a\\*.TXT", "a\\f.txt", "a\\", "zz\\*.*", "*.*", "a\\q*"}) {
      HANDLE h = FindFirstFileA(path(pattern).c_str(), &found);
      // For wildcard patterns only whether something matched is recorded, since the order of host
      // listings can differ; exact names are recorded only for non-wildcard patterns.
      std::string name = h == INVALID_HANDLE_VALUE ? "none" : std::strchr(pattern, '*') ? "some" : found.cFileName;
      if (h != INVALID_HANDLE_VALUE) FindClose(h);
      out += std::string("find ") + pattern + ": " + name + "\n";
    }
    note("rmdir a with a file in it", RemoveDirectoryA(path("a").c_str()));
    note("delete a folder as a file", DeleteFileA(path("a").c_str()));
    note("delete the file", DeleteFileA(path("a\\f.txt").c_str()));
    note("delete it again", DeleteFileA(path("a\\f.txt").c_str()));
    // The file is gone, but the dot entries keep the search from coming back empty.
    HANDLE search = FindFirstFileA(path("a\\*.*").c_str(), &found);  // "." and ".."
    note("find in the empty folder", search != INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    note("cd a", SetCurrentDirectoryA(path("a").c_str()));
    note("cd missing", SetCurrentDirectoryA(path("zz").c_str()));
    note("rmdir a", RemoveDirectoryA(path("a").c_str()));
    note("rmdir a again", RemoveDirectoryA(path("a").c_str()));
    return out;
  };
  std::string host = transcript('C');
  // The host transcript is taken first and serves as the reference that the memory drive must
  // match line for line.
  EXPECT_EQ(transcript('M'), host);
  EXPECT_NE(host.find("hello WORLD!"), std::string::npos) << host;
  // The transcript removed everything it made, so the memory drive is empty again.
  EXPECT_EQ(standin::MemoryTree('M'), std::vector<std::string>{});
  // The length is passed explicitly so that the NUL in the middle is written as data; three bytes
  // must come back.
  ASSERT_TRUE(standin::WriteMemoryFile("M:\\p.bin", std::string("a\0b", 3)));
  std::string bytes;
  ASSERT_TRUE(standin::ReadMemoryFile("M:\\p.bin", &bytes));
  EXPECT_EQ(bytes, std::string("a\0b", 3));
  EXPECT_FALSE(standin::WriteMemoryFile("M:\\no\\p.bin", "x")) << "its folder must exist";
  // Only the successful write shows up; the write that failed because its folder was missing left
  // nothing behind.
  EXPECT_EQ(standin::MemoryTree('M'), std::vector<std::string>{"p.bin"});
}

INT_PTR CALLBACK EchoProc(HWND window, UINT message, WPARAM wparam, LPARAM) {
  // Disabling control 1 at start makes the scripted press on it a no-op.
  if (message == WM_INITDIALOG) EnableWindow(GetDlgItem(window, 1), FALSE);
  if (message == WM_COMMAND && LOWORD(wparam) == 3) {  // not a control: ends with 7
    EndDialog(window, 7);
  }
  // Escape arrives as a command with IDCANCEL, and the procedure ends the dialog with that same
  // value.
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) EndDialog(window, IDCANCEL);
  return FALSE;
}

TEST_F(StandinTest, ScriptedDialogIgnoresDisabledButtonsAndEscapesWhenUnscripted) {
  // The template is named here in different case from the call below, so names are matched without
  // regard to case.
  standin::ScriptDialog("dlg_main", {standin::Press(1)});  // disabled: ignored, then Esc
  EXPECT_EQ(DialogBoxParamA(nullptr, "DLG_Main", nullptr, EchoProc, 0), IDCANCEL);
  // Running out of script steps and falling back to Escape counts this dialog as unscripted once.
  EXPECT_EQ(standin::UnscriptedDialogs(), 1);
  // A template that does not exist makes the dialog call return -1, as on Windows.
  EXPECT_EQ(DialogBoxParamA(nullptr, "NO_SUCH", nullptr, EchoProc, 0), -1);
}

// lstrcmpiA compares a word at a time: every pair of a set of strings around the
// word size gives the sign the plain byte-by-byte definition gives.
TEST_F(StandinTest, CaseBlindComparisonAgreesWithTheByteByByteOne) {
  // Folds only A to Z, so bytes above 0x7F, and punctuation such as "[" and "_" that sit between
  // the capitals and the lowercase letters, are compared as they are.
  auto reference = [](const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    while (*a != '\0' && lower(static_cast<unsigned char>(*a)) == lower(static_cast<unsigned char>(*b))) ++a, ++b;
    // The sign is decided at the first differing byte after folding, or at the NUL of the shorter
    // string; for "A" against "[", 'a' (0x61) is above '[' (0x5B), so the result is positive, even
    // though 'A' itself sorts below '['.
    return lower(static_cast<unsigned char>(*a)) - lower(static_cast<unsigned char>(*b));
  };
  // Only the sign is compared, since the two functions need not agree on magnitude.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // The strings cluster around eight characters, such as "abcdefg", "abcdefgh" and "abcdefghi", so
  // differences and ends fall at every place within a word.
  const std::vector<std::string> strings = {
      "", "a", "A", "b", "C:\\TEMP", "c:\\temp", "C:\\TEMP\\", "C:\\TEMP\\x", "C:\\TEMP\\X", "C:\\TEMQ",
      "C:\\TEMP\\$Pellmor.Tmp\\deep\\er", "C:\\temp\\$PELLMOR.tmp\\DEEP\\ER", "C:\\TEMP\\$Pellmor.Tmp\\deep\\es",
      "C:\\TEMP\\$Pellmor.Tmp\\deep", "abcdefgh", "ABCDEFGH", "abcdefghi", "abcdefg", "abcdefgi", "[", "_", "\xC9t\xE9",
  };
  for (const std::string& a : strings)
    for (const std::string& b : strings)
      EXPECT_EQ(sign(lstrcmpiA(a.c_str(), b.c_str())), sign(reference(a.c_str(), b.c_str()))) << a << " | " << b;
}

// Ends with ten times the length of control 101's text, plus one when 401 is ticked.
INT_PTR CALLBACK ReadBackProc(HWND window, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
    char text[32];
    // The length returned excludes the NUL; "secret" gives 6.
    UINT length = GetDlgItemTextA(window, 101, text, sizeof text);
    bool ticked = SendMessageA(GetDlgItem(window, 401), BM_GETCHECK, 0, 0) == BST_CHECKED;
    // With "secret" typed and 401 ticked, this gives 6 * 10 + 1 = 61.
    EndDialog(window, static_cast<INT_PTR>(length * 10 + (ticked ? 1 : 0)));
  }
  return FALSE;
}

// The fuzz targets switch the desktop's records off; the dialogs must run alike.
TEST_F(StandinTest, DialogsRunAlikeWithTheDesktopsRecordsOff) {
  auto run = [] {
    standin::ScriptDialog("FileExist", {standin::Type(101, "secret"), standin::Tick(401), standin::Press(IDOK)});
    return DialogBoxParamA(nullptr, "FILEEXIST", nullptr, ReadBackProc, 0);
  };
  EXPECT_EQ(run(), 61);
  // The first run recorded desktop events, which gives a size to compare against later.
  std::size_t logged = standin::DesktopLog().size();
  EXPECT_GT(logged, 0u);
  standin::RecordDesktop(false);
  // The result must not depend on recording: the same script still yields 61.
  EXPECT_EQ(run(), 61);
  // No events are added while recording is off.
  EXPECT_EQ(standin::DesktopLog().size(), logged);
  EXPECT_EQ(standin::DialogResults("FILEEXIST"), std::vector<long>{61});
}

// Windows' sharing rule among open handles, and for another process against them.
TEST_F(StandinTest, OpenHandlesKeepWindowsSharingRules) {
  testenv::WriteHostFile(Host("C:\\f.txt"), "x");
  // This pin holds read access and shares only reading; every open below is judged against it.
  HANDLE pin = CreateFileA("C:\\f.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(pin, INVALID_HANDLE_VALUE);
  struct Case {
    const char* what;
    DWORD access, share;
    bool opens;
  } cases[] = {
      {"a reader that shares reading", GENERIC_READ, FILE_SHARE_READ, true},
      {"a reader that shares nothing: the pin reads", GENERIC_READ, 0, false},
      {"a writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  for (const Case& c : cases) {
    HANDLE h = CreateFileA("C:\\f.txt", c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.what;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // Deleting needs delete sharing, which the pin does not give.
  EXPECT_FALSE(DeleteFileA("C:\\f.txt"));
  EXPECT_FALSE(standin::OtherProcessWrite("C:\\f.txt", "y"));
  EXPECT_FALSE(standin::OtherProcessRename("C:\\f.txt", "C:\\g.txt"));
  CloseHandle(pin);
  // With the pin closed, nothing blocks the rename any more.
  EXPECT_TRUE(standin::OtherProcessRename("C:\\f.txt", "C:\\g.txt"));
  // A directory opens only with backup semantics; held without sharing deletion,
  // it can be neither removed nor renamed, but what is inside it can.
  mkdir(Host("C:\\d").c_str(), 0755);
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened.
  EXPECT_EQ(CreateFileA("C:\\d", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE dir = CreateFileA("C:\\d", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(dir, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(standin::OtherProcessRename("C:\\d", "C:\\e"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\d"));
  CloseHandle(dir);
  // Once the handle is closed, the empty directory can be removed.
  EXPECT_TRUE(RemoveDirectoryA("C:\\d"));
  // Every handle opened in this test has been closed, so none is left booked.
  EXPECT_EQ(standin::OpenFileHandles(), 0);
}

// Files the process has just made are booked lazily; the rule must hold for them
// all the same, from the open on, and end with their close.
TEST_F(StandinTest, AFileCreatedAnewKeepsTheSharingRuleUntilItsClose) {
  // The handle shares nothing, but it is closed before any other open tests it.
  HANDLE early = CreateFileA("C:\\early.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(early, INVALID_HANDLE_VALUE);
  CloseHandle(early);  // closed before any rule was asked of it
  HANDLE made_new = CreateFileA("C:\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  HANDLE made_always = CreateFileA("C:\\always.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made_new, INVALID_HANDLE_VALUE);
  ASSERT_NE(made_always, INVALID_HANDLE_VALUE);
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  for (const char* name : {"C:\\new.txt", "C:\\always.txt"}) {
    // A holder that shares nothing blocks even an open that shares everything.
    EXPECT_EQ(CreateFileA(name, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE)
        << name;
    EXPECT_FALSE(standin::OtherProcessWrite(name, "y")) << name;
    EXPECT_FALSE(standin::OtherProcessRename(name, "C:\\moved.txt")) << name;
    EXPECT_FALSE(DeleteFileA(name)) << name;
  }
  // Nothing of the closed early handle may stay booked, so a reader that shares nothing opens.
  HANDLE again = CreateFileA("C:\\early.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  CloseHandle(made_new);
  CloseHandle(made_always);
  // With all handles closed, each file can be deleted.
  for (const char* name : {"C:\\new.txt", "C:\\always.txt", "C:\\early.txt"}) EXPECT_TRUE(DeleteFileA(name)) << name;
  EXPECT_EQ(standin::OpenFileHandles(), 0);
}

TEST_F(StandinTest, CreateNewRefusesEveryExistingNameAndLinksShowAsReparsePoints) {
  mkdir(Host("C:\\target").c_str(), 0755);
  symlink(Host("C:\\target").c_str(), Host("C:\\link").c_str());
  symlink("/nonexistent/x", Host("C:\\dangling").c_str());
  // A symlink to a folder shows as a directory that is also a reparse point.
  EXPECT_EQ(GetFileAttributesA("C:\\link"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesA("C:\\dangling"), INVALID_FILE_ATTRIBUTES);  // as Wine shows it
  for (const char* name : {"C:\\link", "C:\\dangling"}) {
    EXPECT_FALSE(CreateDirectoryA(name, nullptr)) << name;
    // CREATE_NEW must treat a link as an existing name even when its target is missing.
    EXPECT_EQ(CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE) << name;
  }
  // Refusing to create must not have followed the dangling link and made its target.
  EXPECT_FALSE(testenv::HostExists("/nonexistent/x"));
}

TEST_F(StandinTest, WidePathsCodePageAndShortNames) {
  // The package path: MAX_PATH and more only in the "\\?\" form.
  std::string dir = "C:\\" + std::string(200, 'd');
  // The folder path is 3 + 200 = 203 characters, and the file path is 203 + 1 + 60 = 264, which is
  // over MAX_PATH (260).
  mkdir(Host(dir).c_str(), 0755);
  std::string path = dir + "\\" + std::string(60, 'f');
  testenv::WriteHostFile(Host(path), "p");
  // The path is pure ASCII, so copying each char widens it exactly.
  std::u16string wide(path.begin(), path.end());
  EXPECT_EQ(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  std::u16string long_form = u"\\\\?\\" + wide;
  HANDLE h = CreateFileW(long_form.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // 1252 holds é, not Д; UTF-8 holds both but takes no flags.
  char out[32];
  BOOL lossy = FALSE;
  // é is in 1252 as one byte; with a length of -1 the count includes the NUL, giving 2.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, u"é", -1, out, sizeof out, nullptr, &lossy), 2);
  EXPECT_FALSE(lossy);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, u"Дé", -1, out, sizeof out, nullptr, &lossy), 3);
  EXPECT_TRUE(lossy);
  // Д has no 1252 byte, so it becomes the default '?' and the lossy flag is set.
  EXPECT_STREQ(out, "?\xE9");
  standin::SetAnsiCodePage(CP_UTF8);
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, u"Д", -1, out, sizeof out, nullptr, &lossy), 0);
  // Without flags, UTF-8 encodes Д in two bytes, plus the NUL, giving 3.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"Д", -1, out, sizeof out, nullptr, nullptr), 3);
  EXPECT_STREQ(out, "Д");
  // A short name: given for the path and below it, and resolved back.
  mkdir(Host("C:\\Загрузки").c_str(), 0755);
  testenv::WriteHostFile(Host("C:\\Загрузки\\a.txt"), "a");
  standin::SetShortName("C:\\Загрузки", "C:\\ZAGRUZ~1");
  char16_t short_form[64];
  // The short form "C:\ZAGRUZ~1\a.txt" is 17 characters; the count returned excludes the NUL.
  ASSERT_EQ(GetShortPathNameW(u"C:\\Загрузки\\a.txt", short_form, 64), 17u);
  EXPECT_EQ(std::u16string(short_form), u"C:\\ZAGRUZ~1\\a.txt");
  // The short name resolves back to the real folder, and case does not matter when it is used.
  EXPECT_EQ(GetFileAttributesA("C:\\zagruz~1\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  // A short path is given only for a name that exists.
  EXPECT_EQ(GetShortPathNameW(u"C:\\Загрузки\\missing.txt", short_form, 64), 0u);
}

}  // namespace
