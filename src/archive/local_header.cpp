// The local-header reader of the archive walk.
//
// Format notes: a local header is 30 bytes, little-endian, signature first. An
// entry whose flag bit 3 is set may be followed by a data descriptor: the optional
// signature 0x08074b50, then CRC-32, compressed and uncompressed size. The walk
// positions itself by the compressed size of the local header, so it stands at
// the descriptor when there is one. A signed descriptor is recognised by its
// signature; one without it (the signature is optional) only by repeating the
// entry's own fields right behind an entry whose flag bit 3 is set.
#include "archive/local_header.h"

#include "core/path_utils.h"
#include "core/setup_state.h"
#include "core/zip_format.h"
#include "platform/memory.h"
#include "platform/win32.h"

namespace archive {

using core::g_Setup;

bool ReadNextLocalHeader() {
  u8* header = g_Setup.LocalHeader;
  // The entry before, as its header stands here on entry: may a descriptor
  // follow its data (flag bit 3), and the CRC-32 and sizes such a descriptor repeats.
  u8 previous[core::kDescriptorFieldsSize];
  platform::CopyBytes(previous, header + core::kLhCrc, sizeof previous);
  bool unsigned_may_follow = (ReadLe16(header + core::kLhFlags) & core::kFlagDataDescriptor) != 0;
  for (;;) {
    // A short read leaves zeros, never the fields of the previous header.
    platform::FillBytes(header, 0, core::kLocalHeaderSize);
    // A failed seek (a position beyond 2 GiB) leaves the file where it was: no
    // header can be read at the intended place.
    if (g_Setup.FilePos == -1) break;
    DWORD got = 0;
    ReadFile(g_Setup.PackageFile, header, core::kLocalHeaderSize, &got, nullptr);
    u32 signature = ReadLe32(header + core::kLhSignature);
    if (signature == g_Setup.LocalSignature || signature == core::kAltLocalSignature) {
      g_Setup.CompressedLeft = static_cast<i32>(ReadLe32(header + core::kLhCompressedSize));
      return true;
    }
    u32 skip = core::kDataDescriptorSize;
    if (signature != core::kDataDescriptorSignature) {
      u32 same = 0;
      while (same < sizeof previous && header[same] == previous[same]) ++same;
      if (!unsigned_may_follow || same != sizeof previous) break;
      skip = core::kDescriptorFieldsSize;  // the entry's descriptor without its signature
    }
    unsigned_may_follow = false;  // only right behind the entry's data
    // Unsigned sum: a position past 2 GiB turns negative, and that seek fails.
    core::SeekPackage(static_cast<i32>(static_cast<u32>(g_Setup.FilePos) + skip), core::kSeekFromStart);
  }
  g_Setup.CompressedLeft = 0;
  return false;
}

}  // namespace archive
