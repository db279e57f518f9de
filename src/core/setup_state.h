// SetupState: the one run-wide record of the installer. It is a zero-initialised
// static (no constructors run); every routine of the stub reads and writes the
// fields named in its contract, and nothing keeps state anywhere else.
#pragma once

#include "core/zip_format.h"
#include "platform/types.h"
#include "platform/win32.h"

namespace core {

// Buffer capacities, in bytes, terminating NUL included.
constexpr u32 kWorkDirSize = 256;     // WorkDir: a directory name of at most 255 characters
constexpr u32 kSystemDirSize = 128;   // SystemDir: GetSystemDirectoryA is given 127
constexpr u32 kStartDirSize = 256;    // StartDir
constexpr u32 kHeaderTextSize = 261;  // InfName and Title: a length byte of at most 255, plus room
constexpr u32 kPasswordSize = 80;     // PasswordText: at most 79 typed characters
constexpr u32 kNameBufferSize = 258;  // an entry name as read from a local header
constexpr u32 kPathSize = kWorkDirSize + kNameBufferSize;  // a full output path in bytes: WorkDir, '\',
                                                          // the longest name, NUL. Windows limits it to
                                                          // MAX_PATH - 1 UTF-16 characters, which the
                                                          // ANSI code page may spell in more bytes
constexpr u32 kNoticeLength = 101;    // characters of the built-in notice

// The working folder: WorkDir is the temp path, a backslash and this name. When
// the name is taken (any file, folder or link), the run tries "$Pellmor-2.Tmp" to
// "$Pellmor-99.Tmp" in turn; the longest of them is 15 characters. After them come
// names with a random part, "$Pellmor-1f0c9a7e.Tmp", where the temp path leaves room.
inline constexpr char kWorkFolderName[] = "$Pellmor.Tmp";
constexpr u32 kWorkFolderTries = 99;
constexpr u32 kLongestWorkFolderName = sizeof "$Pellmor-99.Tmp" - 1;
constexpr u32 kRandomWorkFolderName = sizeof "$Pellmor-1f0c9a7e.Tmp" - 1;
// The temp path's ANSI form, trailing backslash and NUL included, leaves room
// for the longest name in WorkDir.
constexpr u32 kTempPathCapacity = kWorkDirSize - kLongestWorkFolderName;

// Process exit codes, the ones deployment tools already read from setup programs.
// Any other nonzero code is the setup engine's own.
constexpr u32 kExitDone = 0;               // setup ran and the engine returned 0
constexpr u32 kExitUserLeft = 1602;        // the person left before setup ran
constexpr u32 kExitFailed = 1603;          // a failure: integrity check, extraction, launch
constexpr u32 kExitNeedAdmin = 740;        // ERROR_ELEVATION_REQUIRED: administrator rights missing
constexpr u32 kExitBadCommandLine = 1639;  // ERROR_INVALID_COMMAND_LINE: an argument not understood
constexpr u32 kExitDiskFull = 112;         // ERROR_DISK_FULL: a write failed for want of room

// How much of the user interface a run shows (CommandLine::Ui).
constexpr u8 kUiFull = 0;     // every window and message box, as without a command line
constexpr u8 kUiPassive = 1;  // the main window shows progress and asks nothing; no message box
constexpr u8 kUiQuiet = 2;    // no window and no message box at all

// What the command line asks for; startup/command_line.cpp fills it before the
// run begins. All zero (no argument) is the run without a command line. Values
// point into the parsed copy of the command line, which lives until the end.
struct CommandLine {
  u8 Ui;                       // kUiFull, kUiPassive or kUiQuiet (the quietest asked wins)
  bool ExtractOnly;            // /X or /C: extract, keep the files, run no engine
  bool NoRestart;              // the engine's mode is 128, never a restart (/NORESTART,
                               // and always with kUiPassive and kUiQuiet)
  bool Help;                   // /?, /help or -h
  bool Log;                    // /LOG: a log is written
  const WCHAR* ExtractFolder;  // /X:folder or /T:folder; null: a new folder under the temp path
  const WCHAR* LogFile;        // /LOG=file; null: the default name under the temp path
  const WCHAR* Password;       // /PASSWORD=text; null when not given
  const WCHAR* Unknown;        // the first argument not understood; null when none
  WCHAR* Copy;                 // the parsed copy the values point into; RunSetup frees it
};

// The decoder's working state for one entry: input chunk, bit buffer, window and
// table arena. InflateEntry resets it; decode/inflate.cpp writes it.
struct InflateState {
  u8* InputBuffer;        // 32 KiB, allocated per entry; holds deciphered input
  u32 InputPos;           // next byte of InputBuffer to hand out
  u32 InputCount;         // bytes the last read delivered into InputBuffer
  std::uintptr_t BitBuffer;  // pending input bits, the next stream bit in bit 0; a machine
                             // word (32 bits in the i686 stub). Bits above BitCount are
                             // zero or copies of the input bytes that follow.
  u32 BitCount;           // valid bits in BitBuffer
  u32 FillerBits;         // one-bits entered after the entry's data ran out; more of
                          // them than BitCount means bits past the data were dropped
  u8* SlidingWindow;      // allocated per entry: 32 KiB of history (the output before the
                          // piece), the 32 KiB piece being decoded, then room for the
                          // decoder's stores that run past a piece's end
  u32 WindowPos;          // bytes of the piece decoded and not yet written to OutFile;
                          // the next byte goes to SlidingWindow + 32 KiB + WindowPos. Above
                          // 32 KiB only inside the decode loop, until it writes the piece
  bool WindowFull;        // a whole piece was written: the history half holds the 32 KiB
                          // before the piece, and every distance has history
  u32* Tables;            // decode-table arena of the dynamic blocks, allocated on the
                          // entry's first dynamic block; TablesCapacity entries
  u32 TablesCapacity;
  bool WriteFailed;  // the entry's output is short: a write of OutFile moved fewer
                     // bytes than handed over, or a buffer could not be had.
                     // Cleared by InflateEntry and CopyStoredEntry.
};

// What a file or folder is, whatever its name: its volume and its index there
// (GetFileInformationByHandle). All zero when not known.
struct FileId {
  u32 Volume;
  u32 IndexHigh;
  u32 IndexLow;
};

// A growable list of heap-allocated paths (files written, directories created),
// each with the identity of what the run made there.
struct PathList {
  char** Items;  // Items[0 .. Count-1], each a NUL-terminated heap block
  FileId* Ids;   // Ids[i]: what the run made at Items[i] (zero until known)
  u32 Count;
  u32 Capacity;
};

// The deepest folder path a run can hold open: every level adds a name and a
// '\' (two characters at least) to a path of at most MAX_PATH - 1 characters.
constexpr u32 kMaxHeldFolders = kPathSize / 2;

struct SetupState {
  // Start-up and package header
  HINSTANCE Instance;                     // module handle; the instance of every dialog
  HANDLE PackageFile;                     // the program's own executable, open for reading
  i32 FilePos;                            // position after the last SeekPackage; -1 when it failed
  i32 ArchiveBase;                        // file offset of the ZIP archive; 0 until the header is read
  u32* CrcTable;                          // 256 CRC-32 remainders, built once at start-up
  char WorkDir[kWorkDirSize];             // working directory for extraction
  char SystemDir[kSystemDirSize];         // the Windows system directory
  char StartDir[kStartDirSize];           // current directory at start
  char* InfName;                          // kHeaderTextSize heap buffer: the INF field
  char* Title;                            // kHeaderTextSize heap buffer: the package title
  bool HasTitle;                          // the header's title length is above 0
  u8 KeepOpen;                            // header flag: 0 closes the window after setup
  u8 NeedsAdmin;                          // header flag: nonzero requires administrator rights
  u8 InfoLen;                             // length of the stored information line
  i32 WelcomeLen;                         // length of the stored welcome text
  i32 LicenceLen;                         // length of the stored licence text
  i32 ExtraLen;                           // length of the extra data before the archive
  u32 PackageFlags;                       // flags of the extension record (kFlag*); 0 without one
  char* InfoText;                         // information line, unscrambled; never null after the header
  const char* WelcomeText;                // welcome text, or the default welcome text
  char* LicenceText;                      // licence text, or null when the package has none
  char BuiltInNotice[kNoticeLength + 1];  // the program's notice, unscrambled by PrepareSetup
  bool SizeCheckPassed;                   // set by CheckPackageSize
  bool Elevated;                          // the token is elevated: the working folder is made for
                                          // SYSTEM and Administrators only (PrepareSetup)

  // Main dialog
  u32 ExitCode;         // the process exit code (kExit*, or the engine's own): RunSetup starts it
                        // at kExitFailed, the main dialog follows the run, extraction sets
                        // kExitUserLeft when the person cancels the password dialog
  bool InstallStarted;  // Install was accepted; button 1 now means Info
  bool Succeeded;       // the last extraction finished without error
  bool Busy;            // a command of the main dialog is running (licence, extraction, setup
                        // engine, deletion): another command must not run inside it
  bool CloseRequested;  // Close arrived while Busy; the running command ends the dialog at its
                        // next safe point (extraction stops after the current entry)

  // Extraction
  PathList ExtractedFiles;              // every output file written, in creation order
  PathList CreatedDirs;                 // every directory extraction created, parents first;
                                        // Items[0] is WorkDir once the run made it
  u32* OwnIndex;                        // open-addressed table of what the run made, by FileId:
                                        // 0 empty, else 1 + (list index << 1 | 1 for a folder);
                                        // OwnSlots slots (a power of two), OwnCount used
  u32 OwnSlots;
  u32 OwnCount;
  HANDLE HeldFolders[kMaxHeldFolders];  // the working folder and the folders down to the one
                                        // written into last, each open sharing no deleting
  u32 HeldIndex[kMaxHeldFolders];       // their CreatedDirs indices
  u32 HeldDepth;                        // used entries of HeldFolders; 0 before the working folder
  HANDLE InfPin;                        // the setup engine's INF once written, open sharing only
                                        // reading until Close; null otherwise
  u32 InfPinIndex;                      // its ExtractedFiles index
  char PasswordText[kPasswordSize];     // typed password, NUL-terminated
  i32 PasswordLength;                   // characters in PasswordText
  char CurrentPassword[kPasswordSize];  // last password entered; kept from entry to entry
  u8 OverwriteMode;                     // 0 overwrite, 1 keep, 2 ask
  bool OverwriteAnswer;                 // answer of the last overwrite prompt: true = replace
  char ExistingName[kPathSize];         // file-name part shown by the overwrite prompt
  u8 LocalHeader[kLocalHeaderSize];     // the current local file header as read
  u32 LocalSignature;                   // local-header signature, formed at run time
  i32 CompressedLeft;                   // stored bytes of the current entry not yet read
  HANDLE OutFile;                       // output file being written
  u32 RunningCrc;                       // CRC-32 register of the entry being written
  u64 WrittenSize;                      // bytes of the entry that writes of OutFile took; the
                                        // caller zeroes it with RunningCrc, the decoders add to it

  // Decoding and decryption
  InflateState Inflate;
  u32 CipherKeys[3];  // traditional ZIP decryption keys

  // Command line and log
  CommandLine Args;  // written once by RunSetup through ParseCommandLine
  HANDLE LogFile;    // the open log (core/run_log.cpp), or null when none is written
};

extern SetupState g_Setup;

// Frees every block the record refers to and zeroes it, as a fresh process has it.
// The installer itself never calls this (its blocks live until the process ends);
// hosts that run the installer's code several times in one process do.
void ReleaseSetupState();

// Called right after a write of an output file moved fewer bytes than handed
// over: when the disk had no room, the run's exit code becomes kExitDiskFull
// (the run fails in any case; the code tells a deployment tool why).
void NoteFailedWrite();

}  // namespace core
