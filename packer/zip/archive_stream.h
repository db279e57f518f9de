// The archive of pellmor-pack build, written straight into the package file:
// each file is read in pieces, deflated on worker threads and written in entry
// order, so memory holds a bounded number of pieces whatever the package's
// size, and the bytes do not depend on the number of threads.
//
// A file up to the piece size is one piece: read whole, deflated in one call,
// and stored instead when deflating does not make it smaller; its local header
// is written with everything known. A larger file is deflated piece by piece
// into one stream (deflate_join.h); its local header is written first and
// filled in when the last piece is written, and it is read a second time, to
// be stored, when the whole stream came out no smaller than the file.
// Encrypted entries carry the traditional ZIP encryption, whose header ends
// with the high byte of the entry's CRC-32: a one-piece entry is encrypted on
// its worker; a longer one in the file once its CRC is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packer/base/exit_codes.h"

namespace packer {

// Files up to this size are one piece; longer ones are cut into pieces of it.
constexpr std::size_t kPieceSize = std::size_t{4} << 20;
// Pieces read and not yet written hold at most this many bytes, or three
// pieces per thread where that is more, and are at most kPiecesPerThread per
// thread; beyond either the reader waits for the writer. A thread that
// deflates one long piece while the other threads run through small files
// keeps them busy with that many pieces behind it.
constexpr std::size_t kBytesInFlight = std::size_t{32} << 20;
constexpr std::size_t kPiecesPerThread = 64;
// Threads when the number is left to the writer: one per processor, at most
// this many. Each holds a compressor and a piece or two, and the pieces in
// flight grow with them: more would buy little (the reading, the writing and
// the test of the package run on one thread) for much memory.
constexpr unsigned kMostThreads = 8;

struct StreamEntry {
  std::string name;       // stored bytes of the name; a folder's ends with '/'
  std::string host_path;  // the file to read (not for a folder)
  std::string shown;      // the name for the progress line (UTF-8)
  bool directory = false;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint64_t size_hint = 0;  // the size the scan saw: progress and thread count only
  std::optional<std::string> data;  // packed instead of the file's bytes (an INF converted to UTF-16)
};

struct StreamSettings {
  int level = 9;              // 0 stores; 1..12 deflates with libdeflate
  std::string password;       // not empty: every file entry is encrypted with it
  std::uint32_t seed = 1;     // the random bytes of the encryption headers
  bool utf8_names = false;    // flag bit 11 on every entry
  std::string comment;        // the end record's comment
  bool align_for_signing = false;  // blanks lengthen the comment to make the file a multiple of 8 bytes
  std::uint64_t limit = 0x7FFFFFFF;  // the largest file; nothing is written past it
  unsigned threads = 0;       // deflating threads; 0: one per processor, at most kMostThreads
  bool show_progress = false;
  std::string file_name;      // the file written, for messages
  std::size_t piece_size = kPieceSize;
  std::size_t bytes_in_flight = 0;  // 0: kBytesInFlight, or three pieces per thread
  // Tests only: called with the entry's index and the bytes read so far after
  // each piece of a file is read, so that a test can change the file midway.
  std::function<void(std::size_t, std::uint64_t)> after_read;
};

struct StreamedEntry {
  bool deflated = false;
  std::uint64_t packed = 0;  // stored bytes, the encryption header included
  std::uint64_t size = 0;    // the file's bytes as read
};

struct StreamResult {
  std::vector<StreamedEntry> entries;  // in the order given
  // The file's length at the end. Past `limit`: the length the package would
  // have had; the file was cut back and holds no archive then.
  std::uint64_t end = 0;
};

// Writes the archive into `fd` from file offset `start`, where the package's
// head ends: local headers and data, the central directory and the end record,
// offsets counted from the start of the file. On failure (a file that cannot
// be read or grows past 4 GiB, a file whose size or modification time at the
// end of its read differs from the start, a failed write) the file holds no
// archive and the caller deletes it.
Failure WriteArchiveStream(int fd, std::uint64_t start, const std::vector<StreamEntry>& entries,
                           const StreamSettings& settings, StreamResult* result);

}  // namespace packer
