// zlib doing the installer's decoding job, for the benchmarks that set it beside
// ours: the raw Deflate stream read from a file in 32 KiB reads, inflated into
// 32 KiB pieces, each piece written to a file and run through crc32.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace benchjob {

struct ZlibJobResult {
  std::size_t written = 0;
  std::uint32_t crc = 0;
  bool ok = false;  // every piece written whole
};

inline ZlibJobResult ZlibFileToFile(const std::string& in_path, const std::string& out_path) {
  static unsigned char in_buf[32768], out_buf[32768];
  ZlibJobResult result;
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

}  // namespace benchjob
