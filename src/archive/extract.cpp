// The extraction run: the walk over the local headers, the password of encrypted
// entries, the overwrite rule, directories, the output file with its time, the
// progress line, the record of written paths and the CRC comparison.
//
// How a run ends (messages have no owner and only an OK button):
//   the first seek fails           "Error reading archive." / "Error in archive .."; abandoned
//   working folder not made        kTextNoWorkFolder; abandoned
//   empty, unsafe or long name     "Invalid filename." / "Error in archive.."; abandoned
//   name too long only for WorkDir kTextPathTooLong and the name; abandoned
//   file named like an own folder  kTextNameIsFolder and the path; the walk ends, failed
//   a name the run did not write   the path / "Cannot open file .."; the walk ends, failed
//   stands in the working folder
//   written file replaced before   kTextFileChanged and the path; abandoned
//   it was pinned
//   the person closed the window   no message; the walk stops after the current entry
//   password dialog cancelled      no message; abandoned
//   unknown compression method     "Unknown compression type" / "Error"; abandoned
//   damaged data: a decoder fault, "Error extracting file(s)." / "Error"; abandoned
//   another size than the header's,
//   another CRC, or a short write
//   sizes left to a data descriptor the walk ends, failed (nothing of the entry is written)
//   nothing where a directory      the directory / "Error in directory .."; the walk ends, failed
//   must be, even after making it
//   file cannot be created         the path / "Cannot open file .." (none for a directory
//                                  or a missing path, such as one below a file); the walk
//                                  ends, failed
//   three wrong passwords          no message; the entry is skipped, the run will fail
//   (one that passes the check byte but whose data do not decode counts as wrong:
//   its file is deleted, and the entry is read again for the next password)
//   file cannot be closed          the path / "Cannot close the file"; the walk goes on
//   walk over                      success, or "Error extracting file(s)." / "Error" and the
//                                  same text in control 3002 when the run failed, no entry
//                                  was accepted last, or the walk stopped short of the end
// Abandoned means: Succeeded stays false and control 3002 keeps its text; a run
// abandoned at the password dialog sets ExitCode to "the person left". Files
// written stay on disk and stay recorded: the main dialog deletes them, as on
// Close, once the run has failed.
//
// Everything is written inside a working folder this run created, through folders
// it created and holds while it writes below them (archive/work_folder.h). Each
// file is created as new, with a handle that shares only reading, and is known
// afterwards by its identity. The setup engine's INF, once complete, is pinned by
// a read-only handle that shares only reading, kept until Close: from then on no
// other process can change, replace, rename or delete it, and the engine reads
// what was written. The run's handles do not grow with the package.
#include "archive/extract.h"

#include "archive/entry_name.h"
#include "archive/local_header.h"
#include "archive/work_folder.h"
#include "core/crc32.h"
#include "core/messages.h"
#include "core/path_utils.h"
#include "core/problem_box.h"
#include "core/run_log.h"
#include "core/setup_state.h"
#include "core/zip_format.h"
#include "crypt/zip_crypto.h"
#include "decode/inflate.h"
#include "decode/stored_copy.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/pump.h"
#include "installer/inf_launch.h"
#include "platform/memory.h"
#include "resource_ids.h"

namespace archive {
namespace {

using core::g_Setup;

constexpr char kPasswordDialog[] = "DLG_PASS";
constexpr char kOverwriteDialog[] = "FileExist";
constexpr int kPasswordTries = 3;
constexpr u8 kOverwriteNever = 1;  // OverwriteMode: 0 replaces existing files, 1 keeps them, 2 asks
constexpr u8 kOverwriteAsk = 2;

// What the walk does after a step of an entry.
enum class Step {
  Go,       // carry on with this entry
  Next,     // go on with the next header
  Fail,     // stop the walk; the run fails
  Abandon,  // leave at once, without the final evaluation
  Undone,   // an encrypted entry's data did not decode with the password that passed
            // the check byte: its file is gone, and the walk reads the entry again
};

// The locals of one run.
struct Run {
  HWND Window;                 // the main dialog: control 3002 shows progress
  bool EntryAccepted;          // the current entry is unencrypted, a directory, or its password passed
  bool Failed;                 // an entry was refused for its password or could not be written
  bool Utf8;                   // the ANSI code page is UTF-8: names must be valid UTF-8, and
                               // the superscript digits of device names take two bytes
  u32 RetryStart;              // offset of the entry whose data came undone, read again
  bool RememberedTried;        // that entry: CurrentPassword was checked on it
  int Typed;                   // that entry: passwords typed for it so far
  char Path[core::kPathSize];  // the current entry's target path, '\' separated
  char Inf[core::kPathSize];   // the setup engine's INF path, "" when it lies beyond MAX_PATH
};

void ShowError(const char* text, const char* caption) { core::ShowBox(text, caption); }

void SetStatusText(HWND window, const char* text) {
  SendMessageA(GetDlgItem(window, IDC_MAIN_TEXT), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// The shortest working folder a temp path can give, "C:\$Pellmor.Tmp\", in
// characters: a name that would fit MAX_PATH there but not below this run's
// WorkDir is too long only because of the temp path.
constexpr u32 kShortestWorkPrefix = 3 + sizeof core::kWorkFolderName;

// What the entry name read for a target path is.
enum class Name {
  Fits,     // run->Path is WorkDir, '\' and the name
  Invalid,  // empty, unsafe, or too long anywhere
  TooLong,  // fine, but too long below this WorkDir; run->Path holds the name
};

u16 HeaderWord(u32 offset) { return ReadLe16(g_Setup.LocalHeader + offset); }
u32 HeaderLong(u32 offset) { return ReadLe32(g_Setup.LocalHeader + offset); }
bool IsEncrypted() { return (HeaderWord(core::kLhFlags) & core::kFlagEncrypted) != 0; }

// The ANSI code page is UTF-8 (the UTF-8 stub's manifest, from Windows 10
// version 1903) when U+00B9 comes out as its two UTF-8 bytes. No code page of
// the ANSI kind spells it so.
bool AnsiIsUtf8() {
  const WCHAR superscript_one = 0xB9;
  u8 out[2] = {0, 0};
  WideCharToMultiByte(CP_ACP, 0, &superscript_one, 1, reinterpret_cast<char*>(out), 2, nullptr, nullptr);
  return ReadLe16(out) == 0xB9C2;
}

// Reads the entry name that follows the header and joins it to WorkDir (one
// trailing '\' of WorkDir dropped) into run->Path, every '/' turned into '\'.
// "." and empty components are dropped first; a name of nothing else ("./") is
// the working directory itself, and run->Path is then empty. Invalid for a name
// that is empty, does not fit the name buffer, or is not a plain relative path
// (IsSafeEntryName; in a UTF-8 run also one that is not valid UTF-8). A path is
// too long when it passes MAX_PATH - 1 characters (PathCharacters), the limit of
// the ANSI file functions: TooLong when it would fit below the shortest working
// folder, else Invalid. A short read of the name keeps only the bytes that arrived.
Name ReadTargetPath(Run* run, u16 name_length) {
  char name[core::kNameBufferSize];
  run->Path[0] = '\0';
  if (name_length > sizeof name) return Name::Invalid;
  DWORD got = 0;
  if (name_length > 0) ReadFile(g_Setup.PackageFile, name, name_length, &got, nullptr);
  if (got > name_length) got = name_length;
  // Cut before the first NUL, in place; a name that fills the buffer has no room for one.
  if (core::BufferToString(reinterpret_cast<u8*>(name), got, name, sizeof name) <= 0) return Name::Invalid;
  DropDotComponents(name);
  if (name[0] == '\0') return Name::Fits;  // the working directory itself
  if (!IsSafeEntryName(name, run->Utf8)) return Name::Invalid;
  core::StripBackslash(g_Setup.WorkDir);
  u32 work_length = core::PCharLength(g_Setup.WorkDir);
  u32 name_bytes = core::PCharLength(name);
  static_assert(core::kWorkDirSize + core::kNameBufferSize <= sizeof run->Path, "every name fits below WorkDir");
  platform::CopyBytes(run->Path, g_Setup.WorkDir, work_length);
  run->Path[work_length] = '\\';
  platform::CopyBytes(run->Path + work_length + 1, name, name_bytes + 1);
  core::SlashesToBackslashes(run->Path);
  u32 name_chars = PathCharacters(name, run->Utf8);
  if (name_chars == 0) return Name::Invalid;  // not UTF-8 where the code page is
  if (PathCharacters(run->Path, run->Utf8) < MAX_PATH) return Name::Fits;
  if (name_chars + kShortestWorkPrefix >= MAX_PATH) return Name::Invalid;
  platform::CopyBytes(run->Path, name, name_bytes + 1);
  return Name::TooLong;
}

// Format notes: an encrypted entry's data begin with a 12-byte encryption header
// (counted in the compressed size). Its last byte, deciphered, is the password
// check. The block keeps the bytes as read in 12..23, so every attempt deciphers
// the same header.
//
// Tries CurrentPassword, then typed ones while fewer than three have been typed
// for the entry; each typed password becomes CurrentPassword, and the dialog's
// copy is wiped. Sets run->EntryAccepted and leaves CipherKeys ready for the data
// after a pass. False when the person cancels the dialog. A password passes the
// check byte by chance once in 256 times and is found out only by the data; the
// walk then reads the entry again, and run->RememberedTried and run->Typed carry
// over, so the attempt counts as one of the three.
bool CheckPassword(Run* run) {
  constexpr u32 kHeader = core::kEncryptionHeaderSize;
  u8 block[2 * kHeader];
  platform::FillBytes(block, 0, kHeader);
  DWORD got = 0;
  ReadFile(g_Setup.PackageFile, block, kHeader, &got, nullptr);
  platform::CopyBytes(block + kHeader, block, kHeader);
  u16 flags = HeaderWord(core::kLhFlags);
  u32 crc = HeaderLong(core::kLhCrc);
  u32 time_date = HeaderLong(core::kLhTime);  // time in the low half, date in the high half
  char* password = g_Setup.CurrentPassword;
  run->EntryAccepted = !run->RememberedTried && password[0] != '\0' &&
                       zipcrypt::CheckEncryptionHeader(block, kHeader, flags, crc, time_date, password);
  run->RememberedTried = true;
  // An unattended run has only the password of its command line.
  int tries_allowed = g_Setup.Args.Ui == core::kUiFull ? kPasswordTries : 0;
  for (; !run->EntryAccepted && run->Typed < tries_allowed; ++run->Typed) {
    if (DialogBoxParamA(g_Setup.Instance, kPasswordDialog, nullptr, dialogs::PasswordDialogProc, 0) != IDOK)
      return false;
    i32 length = g_Setup.PasswordLength;
    if (length < 0) length = 0;
    if (length > static_cast<i32>(core::kPasswordSize) - 1) length = core::kPasswordSize - 1;
    core::BufferToString(reinterpret_cast<const u8*>(g_Setup.PasswordText), static_cast<u32>(length), password,
                         core::kPasswordSize);
    run->EntryAccepted = zipcrypt::CheckEncryptionHeader(block, kHeader, flags, crc, time_date, password);
    platform::FillBytes(g_Setup.PasswordText, 0, core::kPasswordSize);
  }
  return true;
}

// A directory entry (its name ends in a separator) makes its directory; it
// carries no file. A file standing in its place fails the run.
Step ExtractDirectory(Run* run) {
  core::StripBackslash(run->Path);
  if (!MakeWorkDirectories(run->Path)) return Step::Fail;
  run->EntryAccepted = true;
  return Step::Next;
}

// The folders on the way come first: each must be the run's own (or be made now),
// so the file's name is looked up only inside the run's own folders.
Step PrepareTarget(Run* run) {
  char directory[core::kPathSize];
  core::PathDirectory(run->Path, directory, sizeof directory);
  return MakeWorkDirectories(directory) ? Step::Go : Step::Fail;
}

// A name that exists already in the run's own folder can only be something this
// run wrote (the package holds the name twice), a folder it made, or something
// another process put there meanwhile; which one, its identity tells. The run's
// own file is kept or replaced as OverwriteMode and the prompt decide; a replaced
// one is deleted and its successor created as new. A folder of the run's is named
// in a message; the rest is never kept, run or replaced: the walk ends.
Step SettleExisting(const char* path) {
  HANDLE existing = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  bool folder = false;
  i32 own = -1;
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileInformationByHandle(existing, &info)) own = core::FindOwn(core::IdOf(info), &folder);
    CloseHandle(existing);
  }
  if (own >= 0 && folder) {
    core::ShowProblem(core::kTextNameIsFolder, path, core::kCaptionArchiveNoBlank);
    return Step::Fail;
  }
  if (own < 0) {
    ShowError(path, core::kCaptionCannotOpen);
    return Step::Fail;
  }
  if (g_Setup.OverwriteMode == kOverwriteNever) return Step::Next;
  if (g_Setup.OverwriteMode == kOverwriteAsk) {
    core::PathFileName(path, g_Setup.ExistingName, sizeof g_Setup.ExistingName);
    g_Setup.OverwriteAnswer = false;  // a prompt that cannot open keeps the file
    DialogBoxParamA(g_Setup.Instance, kOverwriteDialog, nullptr, dialogs::OverwriteDialogProc, 0);
    if (!g_Setup.OverwriteAnswer) return Step::Next;
  }
  if (g_Setup.InfPin && g_Setup.InfPinIndex == static_cast<u32>(own)) {
    CloseHandle(g_Setup.InfPin);  // the INF written before: its pin shares no deleting
    g_Setup.InfPin = nullptr;
  }
  DeleteOwn(path, g_Setup.ExtractedFiles.Ids[own]);  // a failure shows when the file is created
  return Step::Go;
}

void ShowProgress(HWND window, const char* path) {
  constexpr u32 kPrefix = sizeof core::kExtractingPrefix - 1;
  char text[kPrefix + core::kPathSize];
  platform::CopyBytes(text, core::kExtractingPrefix, kPrefix);
  platform::CopyBytes(text + kPrefix, path, core::PCharLength(path) + 1u);
  SetStatusText(window, text);
  dialogs::PumpOneMessage();
}

// Decodes the entry's data from the package (standing at the first data byte,
// behind the encryption header) into OutFile and judges the result. The entry
// is sound only when the decoder met no fault, the bytes written are exactly
// the local header's uncompressed size, and their CRC-32 is the header's. No
// one of these suffices alone: a Deflate stream that breaks before its first
// window is flushed writes nothing, and nothing has the CRC 0.
Step DecodeEntry() {
  u32 data_size = HeaderLong(core::kLhCompressedSize);
  if (IsEncrypted()) data_size -= core::kEncryptionHeaderSize;  // below 12: negative, nothing is read
  g_Setup.CompressedLeft = static_cast<i32>(data_size);
  g_Setup.RunningCrc = core::kCrcStart;
  g_Setup.WrittenSize = 0;
  g_Setup.Inflate.WriteFailed = false;
  int status = decode::kInflateOk;
  switch (HeaderWord(core::kLhMethod)) {
    case core::kMethodStored:
      decode::CopyStoredEntry();
      break;
    case core::kMethodDeflated:
      status = decode::InflateEntry();
      break;
    default:
      ShowError(core::kTextUnknownMethod, core::kCaptionError);
      return Step::Abandon;
  }
  // The decoders count and fold in only the bytes really written, so a short
  // write fails the size as well; WriteFailed names it on its own.
  if (status != decode::kInflateOk || g_Setup.Inflate.WriteFailed ||
      g_Setup.WrittenSize != HeaderLong(core::kLhUncompressedSize) ||
      (g_Setup.RunningCrc ^ core::kCrcStart) != HeaderLong(core::kLhCrc)) {
    // Deciphered with a wrong password that passed the check byte by chance, the
    // data are noise: that is a wrong password, not a damaged package. A short
    // write (which always sets WriteFailed) is neither.
    if (IsEncrypted() && !g_Setup.Inflate.WriteFailed) return Step::Undone;
    ShowError(core::kTextExtractError, core::kCaptionError);
    return Step::Abandon;
  }
  return Step::Next;
}

// Stamps the entry's MS-DOS date and time (local time) on OutFile as its
// last-write time, notes which file it is in `written`, then closes it. A date
// that does not convert leaves the time the system gave the file, and `written`
// then carries no time (a zero one), which the pin does not compare.
void CloseOutput(const char* path, BY_HANDLE_FILE_INFORMATION* written) {
  FILETIME local, utc;
  bool stamped = DosDateTimeToFileTime(HeaderWord(core::kLhDate), HeaderWord(core::kLhTime), &local) &&
                 LocalFileTimeToFileTime(&local, &utc) && SetFileTime(g_Setup.OutFile, nullptr, nullptr, &utc);
  if (GetFileInformationByHandle(g_Setup.OutFile, written)) {
    core::PathList& files = g_Setup.ExtractedFiles;
    files.Ids[files.Count - 1] = core::IdOf(*written);
    core::RememberOwn(false, files.Count - 1);  // without room, a duplicate name ends the walk later
  } else {
    platform::FillBytes(written, 0, sizeof *written);
  }
  if (!stamped) written->ftLastWriteTime.dwLowDateTime = written->ftLastWriteTime.dwHighDateTime = 0;
  if (!CloseHandle(g_Setup.OutFile)) ShowError(path, core::kCaptionCannotClose);
}

// The same file, of the same length, and with the time stamped on it unless
// there was none: a write in between would have moved the time.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  const FILETIME& time = a.ftLastWriteTime;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         ((time.dwLowDateTime | time.dwHighDateTime) == 0 || (time.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
                                                              time.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime));
}

// Pins the setup engine's INF just written: opens it again for reading only,
// sharing only reading, and keeps that handle (InfPin) until Close. No other
// process can then change, replace, rename or delete it before the engine has
// read it (Windows and Wine's server both enforce sharing). The writer cannot
// simply stay open instead: the engine opens its files sharing only reading,
// which a handle that may write refuses. In the moment between the two handles
// the file could be replaced; the one opened must be the one written (volume,
// file index, size and stamped time), or the run is abandoned. What stays open is
// a rewrite in place of the same length whose writer also sets the time back, all
// within that moment.
//
// Only the INF is pinned: a handle per file would bound a package by the
// process's handles (under Wine, its descriptors). In an elevated run on Windows
// the folder's DACL keeps every unelevated process away from every file; in an
// unelevated run another process of the same user gains nothing by a swap that it
// could not do itself.
Step PinOutput(const char* path, const BY_HANDLE_FILE_INFORMATION& written) {
  HANDLE pin = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION pinned;
  if (pin != INVALID_HANDLE_VALUE && GetFileInformationByHandle(pin, &pinned) && SameFile(written, pinned)) {
    g_Setup.InfPin = pin;
    g_Setup.InfPinIndex = g_Setup.ExtractedFiles.Count - 1;
    return Step::Next;
  }
  if (pin != INVALID_HANDLE_VALUE) CloseHandle(pin);
  core::ShowProblem(core::kTextFileChanged, path, core::kCaptionError);
  return Step::Abandon;
}

HANDLE CreateOutput(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Creates the output file as new (never through anything that stands at its
// name; a name that exists is settled first), shows and records its path,
// decodes into it, closes it with its time on every way out once it is open, and
// pins it when it is the setup engine's INF. While it is written its handle
// shares only reading.
Step WriteEntry(Run* run) {
  const char* path = run->Path;
  g_Setup.OutFile = CreateOutput(path);
  if (g_Setup.OutFile == INVALID_HANDLE_VALUE && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
    Step settled = SettleExisting(path);
    if (settled != Step::Go) return settled;
    g_Setup.OutFile = CreateOutput(path);
  }
  if (g_Setup.OutFile == INVALID_HANDLE_VALUE) {
    // GetFileAttributesA's failure value has the directory bit set: a path that
    // does not exist gets no message either.
    if ((GetFileAttributesA(path) & FILE_ATTRIBUTE_DIRECTORY) == 0) ShowError(path, core::kCaptionCannotOpen);
    return Step::Fail;
  }
  ShowProgress(run->Window, path);
  if (!AppendPath(&g_Setup.ExtractedFiles, path)) {
    // A file that cannot be recorded would outlive Close: it goes at once.
    CloseHandle(g_Setup.OutFile);
    DeleteFileA(path);
    return Step::Fail;
  }
  Step step = DecodeEntry();
  BY_HANDLE_FILE_INFORMATION written;
  CloseOutput(path, &written);
  if (step == Step::Undone) {
    // Nothing of the failed attempt stays: the file goes (through the handle that
    // checks it is the one written), and so does its record, the last one. The
    // table of what the run made may still hold its identity; FindOwn answers
    // only for an identity its record still carries.
    core::PathList& files = g_Setup.ExtractedFiles;
    DeleteOwn(path, files.Ids[files.Count - 1]);
    platform::Free(files.Items[--files.Count]);
    return step;
  }
  if (step == Step::Next && lstrcmpiA(path, run->Inf) == 0) return PinOutput(path, written);
  return step;
}

Step ProcessEntry(Run* run) {
  run->EntryAccepted = false;
  if (run->Path[0] == '\0') {  // "./": the working directory itself, made when the run began
    run->EntryAccepted = true;
    return Step::Next;
  }
  if (run->Path[core::PCharLength(run->Path) - 1] == '\\') return ExtractDirectory(run);
  if (!IsEncrypted()) {
    run->EntryAccepted = true;
  } else if (!CheckPassword(run)) {
    g_Setup.ExitCode = core::kExitUserLeft;  // the person left before setup ran
    return Step::Abandon;
  }
  if (!run->EntryAccepted) {
    run->Failed = true;  // three wrong passwords: the entry is not written
    return Step::Next;
  }
  Step step = PrepareTarget(run);
  return step == Step::Go ? WriteEntry(run) : step;
}

// Format notes: a writer that cannot seek back (one that streams) sets flag bit
// 3 and leaves CRC and sizes 0 in the local header, giving them in a data
// descriptor behind the data; a Zip64 writer puts 0xFFFFFFFF there and the sizes
// in an extra field. Either way the local header does not tell where the data
// end, so the walk cannot find the next header: from data_start it would read
// the entry's own data as headers (a stored inner archive as entries of ours).
bool SizesLeftToDescriptor() {
  u32 compressed = HeaderLong(core::kLhCompressedSize);
  return ((HeaderWord(core::kLhFlags) & core::kFlagDataDescriptor) != 0 && compressed == 0) ||
         compressed == core::kZip64SizeMarker || HeaderLong(core::kLhUncompressedSize) == core::kZip64SizeMarker;
}

// Format notes: the local entries of an archive are followed by its central
// directory, or, in an archive without entries, by its end record; a package may
// instead end with the trailer marker. A walk that stops anywhere else could not
// place the next header: an entry whose sizes only a data descriptor gives
// (streamed archives), damage, or a cut-off file. Entries may then be missing.
bool WalkReachedEnd() {
  const u8* header = g_Setup.LocalHeader;
  u32 signature = ReadLe32(header + core::kLhSignature);
  return signature == core::kCentralSignature || signature == core::kEndRecordSignature ||
         (header[0] == 'Q' && header[1] == 'W' && header[2] == 'J');
}

void Evaluate(const Run& run) {
  if (run.EntryAccepted && !run.Failed) {
    g_Setup.Succeeded = true;
    return;
  }
  ShowError(core::kTextExtractError, core::kCaptionError);
  SetStatusText(run.Window, core::kTextExtractError);
  g_Setup.Succeeded = false;
}

}  // namespace

void ExtractArchive(HWND window) {
  core::ReleasePaths(&g_Setup.ExtractedFiles);
  core::ForgetOwn();
  g_Setup.Succeeded = false;
  // Formed at run time: the image must hold no run of the bytes 50 4B 03 04.
  volatile u32 signature_plus_one = core::kLocalSignaturePlusOne;
  g_Setup.LocalSignature = signature_plus_one - 1;
  Run run;
  run.Window = window;
  run.EntryAccepted = false;
  run.Failed = false;
  run.Utf8 = AnsiIsUtf8();
  run.RetryStart = 0xFFFFFFFFu;  // no entry starts there: a seek to it fails

  core::SeekPackage(g_Setup.ArchiveBase, core::kSeekFromStart);
  if (g_Setup.FilePos == -1) {
    ShowError(core::kTextReadingArchive, core::kCaptionArchive);
    return;
  }
  if (!CreateWorkFolder()) return;
  if (!installer::BuildInfPath(run.Inf, sizeof run.Inf)) run.Inf[0] = '\0';
  core::StripBackslash(g_Setup.WorkDir);  // the INF path's join leaves one behind
  Step step = Step::Next;
  platform::FillBytes(g_Setup.LocalHeader, 0, core::kLocalHeaderSize);  // no entry before the first
  while (step == Step::Next && ReadNextLocalHeader()) {
    // Positions are 32-bit sums over the header's own fields. A compressed size
    // that carries the sum past 4 GiB would point the walk back to an earlier
    // header, and round and round: that entry is damaged.
    u32 entry_start = static_cast<u32>(g_Setup.FilePos);
    u16 name_length = HeaderWord(core::kLhNameLength);
    u32 data_start = entry_start + core::kLocalHeaderSize + name_length + HeaderWord(core::kLhExtraLength);
    u32 next_header = data_start + HeaderLong(core::kLhCompressedSize);
    if (next_header < data_start || SizesLeftToDescriptor()) {
      step = Step::Fail;
      break;
    }
    Name name = ReadTargetPath(&run, name_length);
    if (name != Name::Fits) {
      if (name == Name::TooLong)
        core::ShowProblem(core::kTextPathTooLong, run.Path, core::kCaptionArchiveNoBlank);
      else
        ShowError(core::kTextInvalidName, core::kCaptionArchiveNoBlank);
      return;
    }
    core::SeekPackage(static_cast<i32>(data_start), core::kSeekFromStart);
    if (entry_start != run.RetryStart) {  // a new entry: its password attempts start afresh
      run.RememberedTried = false;
      run.Typed = 0;
    }
    step = ProcessEntry(&run);
    if (step == Step::Undone) {  // the same entry again, from its header, with the next password
      core::Log("entry %s: its data do not decode with that password", run.Path);
      run.RetryStart = entry_start;
      next_header = entry_start;
      step = Step::Next;
    } else {
      const char* verdict = run.EntryAccepted ? "ok" : "refused: no right password";
      core::Log("entry %s, %u bytes: %s", run.Path, HeaderLong(core::kLhUncompressedSize),
                step == Step::Next ? verdict : "failed");
    }
    // Close pressed meanwhile (the window was serviced at the entry's progress
    // line, or by a password or overwrite prompt): stop here, quietly; the main
    // dialog deletes what was written.
    if (step == Step::Abandon || g_Setup.CloseRequested) return;
    core::SeekPackage(static_cast<i32>(next_header), core::kSeekFromStart);
  }
  if (step == Step::Fail || !WalkReachedEnd()) run.Failed = true;
  Evaluate(run);
}

}  // namespace archive
