// The package layout: the stub image (exactly kStubSize bytes), a 20-byte header,
// the texts, extra data, then a ZIP archive whose offsets count from ArchiveBase.
#pragma once

#include "platform/types.h"

namespace core {

constexpr i32 kStubSize = 34304;        // 0x8600: the header is looked for here and nowhere else
constexpr u32 kPackageHeaderSize = 20;  // "KZB", KeepOpen, title len, INF len, NeedsAdmin, InfoLen, 3 x int32
constexpr char kHeaderMagic[] = "KZB";
constexpr u32 kHeaderMagicSize = 3;
constexpr i32 kTextsStart = kStubSize + static_cast<i32>(kPackageHeaderSize);  // 34324

// The package extension record: the first 16 bytes of the extra data, when the
// extra data are at least that long and begin with the magic "PMXR". Layout
// (little-endian): magic (4), version (2, now 1), record size (2, 16 in version
// 1; readers skip what they do not know), flags (4), reserved (4, 0). Any other
// extra data stay uninterpreted: such a package runs as one without a record.
constexpr char kExtensionMagic[] = "PMXR";
constexpr u32 kExtensionMagicSize = 4;
constexpr u32 kExtensionRecordSize = 16;
constexpr u32 kExtensionFlagsOffset = 8;
// Flag bit 0: under WoW64, start the system's native (64-bit) setup engine
// rather than the 32-bit one. The other bits are 0 and are ignored.
constexpr u32 kFlagNativeEngine = 1u << 0;

// Integrity check: the archive ends with the ZIP end record and its comment at
// the end of the file (or where an appended certificate table begins, see
// pe_format.h), or the file ends with the trailer marker "QWJ" plus any byte.
constexpr char kTrailerMarker[] = "QWJ";
constexpr u32 kTrailerSize = 4;
constexpr i32 kTailWindow = 65536 + 22;  // longest comment + the end record's fixed part

// Text scrambling: a linear congruential key stream, restarted for every text.
constexpr u32 kScrambleSeed = 947;
constexpr u32 kScrambleMultiplier = 134775813;

}  // namespace core
