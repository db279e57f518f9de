// Format notes: a block header is BFINAL (one bit) then BTYPE (two bits),
// packed from the least significant bit of each byte up. The last block of a
// stream is the one whose header bit is set; its end is where its end-of-block
// code ends. Both are found by running zlib's inflate over the stream with
// Z_BLOCK, which returns at every block boundary and tells the bit position
// there: the bytes consumed, less the unused bits of the last byte
// (data_type & 7); data_type & 128 marks a boundary, data_type & 64 that the
// block just ended was the last.
#include "packer/zip/deflate_join.h"

#include <zlib.h>

namespace packer {

bool MakeJoinable(std::vector<std::uint8_t>* stream, unsigned* end_bits) {
  const std::uint64_t size = stream->size();
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = stream->data();
  z.avail_in = static_cast<uInt>(size);
  std::uint8_t sink[1 << 15];  // the decoded bytes are not wanted, only the walk
  std::uint64_t last_header = 0;  // bit position of the header of the block being decoded
  std::uint64_t end = 0;          // bit position where the last block ends
  bool ended = false;
  for (;;) {
    z.next_out = sink;
    z.avail_out = sizeof sink;
    int status = inflate(&z, Z_BLOCK);
    if (status != Z_OK) break;  // damaged, or input used up before the last block ended
    if (z.data_type & 128) {
      std::uint64_t at = (size - z.avail_in) * 8 - (z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        ended = true;
        break;
      }
      last_header = at;
    }
  }
  inflateEnd(&z);
  if (!ended || (end + 7) / 8 != size) return false;

  std::vector<std::uint8_t>& s = *stream;
  s[last_header / 8] &= static_cast<std::uint8_t>(~(1u << (last_header % 8)));
  unsigned used = static_cast<unsigned>(end % 8);
  if (used) s.back() &= static_cast<std::uint8_t>((1u << used) - 1);  // padding bits: zero
  unsigned padding = used ? 8 - used : 0;
  // The stored block's header: BFINAL 0, BTYPE 00, in the padding when it has
  // three bits, else in a byte of its own (the rest of that byte is padding).
  if (padding < 3) s.push_back(0);
  s.insert(s.end(), {0x00, 0x00, 0xFF, 0xFF});
  if (end_bits) *end_bits = used;
  return true;
}

}  // namespace packer
