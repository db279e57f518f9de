// What the installer accepts as an entry name and as an INF field, checked at
// build time so that a package the installer would refuse is never written.
// Names here are in the package's code page, '/' separated, as stored.
#pragma once

#include <string>
#include <vector>

#include "packer/text/codepage.h"

namespace packer {

// The longest stored name the installer reads: its name buffer holds 258 bytes
// with the terminating NUL.
constexpr std::size_t kLongestEntryName = 257;
// Path limits, counted as the installer counts them (PathCharacters): in a
// UTF-8 package the UTF-16 characters Windows counts (one per character below
// U+10000, two above), whatever bytes spell them; in the code pages one per
// byte. The installer writes an entry only when its working folder, a '\' and
// the name make at most kLongestPath of them; else it stops, with "Invalid
// filename." when no working folder is short enough (the shortest is
// "C:\$Pellmor.Tmp", 15 characters), or asks for a shorter temp folder.
constexpr std::size_t kLongestPath = 259;  // MAX_PATH less the NUL
constexpr std::size_t kShortestWorkFolder = 15;
constexpr std::size_t kLongestPathName = kLongestPath - kShortestWorkFolder - 1;  // 243: refused beyond
// Longer names may not fit below the working directory, which under a user's
// temp folder takes around fifty characters: the packer warns.
constexpr std::size_t kLongNameWarning = 190;

// UTF-8 relative name -> stored name in `page`. False with `error` (naming the
// file) when a character has no place in the code page, when a multi-byte
// character's bytes hold a '\' or '|' (the installer's byte-wise path routines
// would split the name there), when the installer would refuse the name (its
// confinement rule, in UTF-8 packages with the UTF-8 forms of the device
// names), when it is longer than kLongestEntryName bytes, or when it is longer
// than kLongestPathName characters.
bool StoredEntryName(const std::string& utf8, const CodePage& page, std::string* stored, std::string* error);

// A short reason why the installer refuses `stored`, for messages; "" when it
// accepts it. `utf8`: the package is read with UTF-8 as the ANSI code page.
std::string UnsafeNameReason(const std::string& stored, bool utf8 = false);

// The characters of a stored name as the installer counts them against the
// path limit (archive::PathCharacters): UTF-16 characters in a UTF-8 package
// (`utf8`), bytes in the code pages; 0 for bytes that are not UTF-8 there.
std::size_t PathCharacters(const std::string& stored, bool utf8);

// The warning for a name long enough that a long temp folder may leave it no
// room (over kLongNameWarning characters, counted as PathCharacters does): how
// long the working folder may be for it; "" for a shorter name. `utf8` names
// the file in messages; `stored` is its stored form.
std::string LongNameWarning(const std::string& utf8, const std::string& stored, bool utf8_page);

// Folds letter case the way Windows file names ignore it (ASCII and the Latin
// letters of the code page), so that names Windows cannot tell apart compare equal.
std::string FoldCase(const std::string& utf8);

// Refuses two names that Windows would take for the same file or folder
// ("Read.me" and "READ.ME", or a file "Data" beside a folder "data/"): one
// message in `errors` for every clash; false when there is any.
bool CheckNameClashes(const std::vector<std::string>& utf8_names, std::vector<std::string>* errors);

// The INF field names a file of the package: the text before the first '|'
// must be "><" followed by the stored name of a packed file (compared without
// regard to case or to '/' versus '\'). `files` holds stored names of files
// (no folders).
bool CheckInfField(const std::string& field, const std::vector<std::string>& files, std::string* error);

// The index in `files` of the file a sound INF field names (see CheckInfField),
// or -1.
int InfFieldFile(const std::string& field, const std::vector<std::string>& files);

// A bare name ("setup.inf", "drivers\\net.inf", optionally followed by '|' and
// text): no "><", no drive, no leading separator. It means the packed file of
// that name, so the INF field is "><" followed by it.
bool IsBareInfName(const std::string& field);

// Whether the file the INF field names ends in ".inf" (the setup engine's
// InstallHinfSection expects an INF file; anything else is worth a warning).
bool InfFieldNamesInfFile(const std::string& field);

// The default INF field: "><" + the single .inf file at the top of the
// package. False with `error` when there is none or more than one.
bool DefaultInfField(const std::vector<std::string>& top_level_files, std::string* field, std::string* error);

}  // namespace packer
