// Joining deflate streams into one, for files deflated in pieces. libdeflate
// compresses whole buffers only, each into a complete stream that ends with a
// block marked final. A piece that is not the last of its file is made
// joinable: the final mark of its last block is cleared and an empty stored
// block follows (three header bits, padding to the byte boundary, LEN 0 and
// NLEN 0xFFFF: the marker zlib writes for a full flush), so the stream goes on
// at a byte boundary with the next piece's first block. No piece refers back
// into another, so pieces may be deflated in any order on any thread; joined
// in file order they give one stream that depends only on the data and on
// where the pieces are cut.
#pragma once

#include <cstdint>
#include <vector>

namespace packer {

// Makes `stream`, one complete raw deflate stream and nothing after it,
// joinable as above; `end_bits`, when given, receives how many bits of the
// stream's last byte the blocks used (0 when they end on a byte boundary).
// False, with `stream` unchanged, when the bytes are no such stream.
bool MakeJoinable(std::vector<std::uint8_t>* stream, unsigned* end_bits = nullptr);

}  // namespace packer
