// zlib and libdeflate doing the installer's decoding job, for the benchmarks
// that set them beside ours: a raw Deflate stream read from a file, decoded,
// written to a file in 32 KiB pieces, and the CRC-32 of the output.
#pragma once

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace benchjob {

struct JobResult {
  std::size_t written = 0;
  std::uint32_t crc = 0;
  bool ok = false;  // every piece written whole
};

// zlib: 32 KiB reads, inflated into 32 KiB pieces, each written and run through crc32.
inline JobResult ZlibFileToFile(const std::string& in_path, const std::string& out_path) {
  static unsigned char in_buf[32768], out_buf[32768];
  JobResult result;
  int in = open(in_path.c_str(), O_RDONLY);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  z_stream z{};
  inflateInit2(&z, -15);
  uLong crc = crc32(0, nullptr, 0);
  result.ok = in >= 0 && out >= 0;
  int rc = Z_OK;
  while (result.ok && rc == Z_OK) {
    if (z.avail_in == 0) {
      ssize_t n = read(in, in_buf, sizeof in_buf);
      if (n <= 0) break;
      z.next_in = in_buf;
      z.avail_in = static_cast<uInt>(n);
    }
    z.next_out = out_buf;
    z.avail_out = sizeof out_buf;
    rc = inflate(&z, Z_NO_FLUSH);
    std::size_t produced = sizeof out_buf - z.avail_out;
    result.ok = write(out, out_buf, produced) == static_cast<ssize_t>(produced);
    crc = crc32(crc, out_buf, static_cast<uInt>(produced));
    result.written += produced;
  }
  inflateEnd(&z);
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  result.crc = static_cast<std::uint32_t>(crc);
  return result;
}

// libdeflate needs the whole stream and the whole output in memory: the file is
// read into `in_buf` (sized to the stream) and decoded into `out_buf` (sized to
// the output; both allocated by the caller, outside what is measured), then the
// output is written in 32 KiB pieces with libdeflate's own crc32.
inline JobResult LibdeflateFileToFile(libdeflate_decompressor* d, const std::string& in_path,
                                      const std::string& out_path, std::string* in_buf, std::string* out_buf) {
  constexpr std::size_t kPiece = 32768;
  JobResult result;
  int in = open(in_path.c_str(), O_RDONLY);
  std::size_t got = 0;
  while (in >= 0 && got < in_buf->size()) {
    ssize_t n = read(in, &(*in_buf)[got], in_buf->size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (in >= 0) close(in);
  std::size_t produced = 0;
  libdeflate_deflate_decompress(d, in_buf->data(), got, &(*out_buf)[0], out_buf->size(), &produced);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  result.ok = in >= 0 && out >= 0;
  for (std::size_t at = 0; result.ok && at < produced; at += kPiece) {
    std::size_t piece = std::min(kPiece, produced - at);
    result.ok = write(out, out_buf->data() + at, piece) == static_cast<ssize_t>(piece);
    result.crc = static_cast<std::uint32_t>(libdeflate_crc32(result.crc, out_buf->data() + at, piece));
    result.written += piece;
  }
  if (out >= 0) close(out);
  return result;
}

}  // namespace benchjob
