// Every text the installer shows, in one place. Message boxes have no owner and
// type MB_OK (no icon) unless the table says otherwise.
//
//   situation                                   text                      caption
//   own file cannot be opened                   the path                  kCaptionCannotOpen
//   own file cannot be closed                   kTextCannotClose          kCaptionError
//   package cut short or lengthened (ICONERROR) kTextBadSize              kCaptionError
//   administrator rights missing                kTextNeedAdmin            kCaptionError
//   first seek to the archive fails             kTextReadingArchive       kCaptionArchive
//   empty, unsafe or overlong entry name        kTextInvalidName          kCaptionArchiveNoBlank
//   directory missing after creation            the directory             kCaptionDirectory
//   output file cannot be created               the path                  kCaptionCannotOpen
//   unknown compression method                  kTextUnknownMethod        kCaptionError
//   CRC mismatch, last entry refused, no entry  kTextExtractError         kCaptionError
//   output file cannot be closed                the path                  kCaptionCannotClose
//   setup engine cannot start or returns -1     kTextCannotInstall        kCaptionError
//   Info button                                 notice + info line        kCaptionInfo
// Texts that name a problem of the working folder, some followed by the path they
// are about on a line of its own:
//   no temp path from Windows                   kTextNoTempPath           kCaptionError
//   temp path too long for the working folder   kTextTempTooLong          kCaptionError
//   temp path not in the code page, no 8.3 name kTextTempLetters          kCaptionError
//   working folder cannot be made               kTextNoWorkFolder + temp  kCaptionError
//   entry path too long only for the temp path  kTextPathTooLong + name   kCaptionArchiveNoBlank
//   file entry named like a folder it made      kTextNameIsFolder + path  kCaptionArchiveNoBlank
//   folder on the way named like a file it wrote kTextFolderIsFile + path kCaptionArchiveNoBlank
//   written file changed before it was pinned   kTextFileChanged + path   kCaptionError
//   the header's INF is no file the run wrote   kTextInfMissing + path    kCaptionError
#pragma once

namespace core {

inline constexpr char kCaptionError[] = "Error";
inline constexpr char kCaptionCannotOpen[] = "Cannot open file ..";
inline constexpr char kCaptionCannotClose[] = "Cannot close the file";
inline constexpr char kCaptionArchive[] = "Error in archive ..";
inline constexpr char kCaptionArchiveNoBlank[] = "Error in archive..";
inline constexpr char kCaptionDirectory[] = "Error in directory ..";
inline constexpr char kCaptionInfo[] = "License Information";

inline constexpr char kTextCannotClose[] = "Cannot close the file";
inline constexpr char kTextBadSize[] = "Incorrect file size, please try to download this file again.";
inline constexpr char kTextNeedAdmin[] = "You need to have aministrative privileges to run this program.";
inline constexpr char kTextReadingArchive[] = "Error reading archive.";
inline constexpr char kTextInvalidName[] = "Invalid filename.";
inline constexpr char kTextUnknownMethod[] = "Unknown compression type";
inline constexpr char kTextExtractError[] = "Error extracting file(s).";
inline constexpr char kTextCannotInstall[] = "Couldn't initialize installation.";

inline constexpr char kTextNoTempPath[] = "Windows names no temporary folder (TEMP) that setup can use.";
inline constexpr char kTextTempTooLong[] =
    "The path of the temporary folder (TEMP) is too long for setup. Set TEMP to a shorter folder.";
inline constexpr char kTextTempLetters[] =
    "The path of the temporary folder (TEMP) has letters this system's code page cannot hold, and no short "
    "(8.3) name. Set TEMP to a folder with a plain name.";
inline constexpr char kTextNoWorkFolder[] = "Setup cannot create its working folder in the temporary folder:";
inline constexpr char kTextPathTooLong[] =
    "This file's path in the temporary folder would be too long. Set TEMP to a shorter folder:";
inline constexpr char kTextNameIsFolder[] = "This file has the name of a folder the package has already made:";
inline constexpr char kTextFolderIsFile[] = "This folder has the name of a file the package has already written:";
inline constexpr char kTextFileChanged[] = "Another program replaced this file while setup was writing it:";
inline constexpr char kTextInfMissing[] = "The package holds no setup information file (INF) of this name:";

// Progress and state texts of the main dialog (control 3002 and the buttons).
inline constexpr char kDefaultWelcomeText[] = "\r\n\r\n\r\nPlease click \"Install\" to start setup.";
inline constexpr char kExtractingPrefix[] = "\r\n\r\n\r\n\r\n  Extracting: ";
inline constexpr char kUpdatingText[] = "\r\n\r\n\r\nSetup is updating your system:\r\n\r\nPlease wait ...";
inline constexpr char kFinishText[] =
    "\r\n\r\n\r\n\r\nPlease click the \"Finish\" button to close this window after setup.";
inline constexpr char kDeletingPrefix[] = "\r\n\r\n\r\n\r\nDeleting ";
inline constexpr char kButtonInstall[] = "&Install";
inline constexpr char kButtonClose[] = "&Close";
inline constexpr char kButtonFinish[] = "&Finish";
inline constexpr char kButtonInfo[] = "&Info";

// Licence, password and overwrite dialogs.
inline constexpr char kLicenceCaption[] = "Licence agreement";
inline constexpr char kLicencePrompt[] =
    "To continue with this installation, you must agree to all terms of this licence agreement.";
inline constexpr char kLicenceAgree[] = "I agree";
inline constexpr char kLicenceCancel[] = "&Cancel";
inline constexpr char kPasswordCaption[] = "Please enter the password to continue...";
inline constexpr char kPasswordOk[] = "&Ok";
inline constexpr char kPasswordCancel[] = "&Cancel";
inline constexpr char kOverwriteYes[] = "&Yes";
inline constexpr char kOverwriteNo[] = "&No";
inline constexpr char kOverwriteDontAsk[] = "Don't &ask again";
inline constexpr char kOverwriteSuffix[] = " already exists - overwrite ?";

// The command line (startup/command_line.cpp) and extract-only runs. The usage
// begins with two line breaks: behind the unknown argument it names, or without
// them as the answer to /?.
inline constexpr char kCaptionSetup[] = "Setup";
inline constexpr char kTextUnknownArgument[] = "Unknown argument: ";
inline constexpr char kTextUsage[] =
    "\r\n\r\n"
    "Switches (/ or -):\r\n"
    "/Q  quiet, no window (also /S /quiet /silent /VERYSILENT /qn)\r\n"
    "/passive  progress only (also /QB)\r\n"
    "Both accept the licence and never restart.\r\n"
    "/X[:folder] or /C /T:folder  extract only\r\n"
    "/LOG[=file]  UTF-8 log, by default in %TEMP%\r\n"
    "/NORESTART  /PASSWORD=text (visible to other programs)\r\n\r\n"
    "Exit codes: 0 done, 1602 cancelled, 1603 failed, 740 not administrator, 1639 bad switch, 112 disk full, "
    "other: the setup engine's.";
inline constexpr char kTextExtractedTo[] = "The files were extracted to:";
inline constexpr char kTextExtractFolder[] = "Setup cannot extract to this folder:";

}  // namespace core
