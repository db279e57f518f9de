// Confinement of archive entry names to the working directory.
#pragma once

#include "platform/types.h"

namespace archive {

// True when `name` (as stored, '/' or '\' separated, NUL-terminated) names a file
// or directory strictly inside the working directory: no empty name, no leading
// separator, drive, UNC prefix or ':' anywhere, no "." or ".." component, no
// character Windows forbids in names (< > " | ? * and controls), no reserved
// device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and COM or LPT with a
// superscript 1, 2 or 3, with or without extension), no component ending in a
// dot or a blank, no empty component ("a//b"; DropDotComponents removes those
// first). One trailing separator is allowed: it marks a directory entry. With
// `utf8` (the ANSI code page is UTF-8) the superscripts are their two-byte
// forms; otherwise they are the single bytes of the ANSI code pages. Whether
// the bytes are characters of the code page at all (valid UTF-8), and the
// length, are the caller's to check (the name buffer and the joined target path).
bool IsSafeEntryName(const char* name, bool utf8 = false);

// The length of a path as Windows counts it for MAX_PATH: its UTF-16 characters.
// With `utf8` (the ANSI code page is UTF-8) each character of the UTF-8 text is
// one, or two beyond U+FFFF; 0 when the text is not valid UTF-8 (an overlong
// form, a stray or missing continuation byte, a surrogate half, anything past
// U+10FFFF), which Windows would read as U+FFFD, so two names could meet. Else
// one per byte: exact in the single-byte code pages, and in the double-byte ones
// never fewer than Windows counts. An empty text gives 0.
u32 PathCharacters(const char* text, bool utf8);

// Drops every "." component of `name` in place, with the separator behind it:
// "./a" and "a/./b" become "a" and "a/b". A "." names the directory it stands in,
// so it can never lead out of the working directory (archivers such as bsdtar
// store "./" and "./name"). "a/." names the directory a and becomes "a/" (a
// directory entry); "./" and "." become "": the working directory itself. Empty
// components between separators go the same way ("a//b" becomes "a/b", as
// Windows reads it), except a leading one: "/a" stays absolute. Every other
// component, ".." included, stays for IsSafeEntryName to judge.
void DropDotComponents(char* name);

}  // namespace archive
