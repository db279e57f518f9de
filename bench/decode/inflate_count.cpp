// Instruction counts of one decoding job, for bench/decode/count_instructions.sh.
// The job runs between two markers: a getpid system call with a tag (which the
// QEMU plugin bench/decode/qemu_insn_count.c watches) and a callgrind toggle
// (run callgrind with --collect-atstart=no). Everything outside them (reading
// the files into memory, the checks afterwards) is not counted.
//
//   inflate_count make DIR [MIB]   writes DIR/text.raw and DIR/mixed.raw (MIB MiB
//                                  each, default 8, from bench_corpus.h) and their
//                                  raw Deflate streams: .zlib6 (zlib level 6) and
//                                  .ld6 (libdeflate level 6)
//   inflate_count JOB STREAM RAW   runs JOB once; prints "bytes N" (the output size)
//
// JOB, each ending with the output's CRC-32 checked against RAW's:
//   ours            InflateEntry: STREAM as the entry's data in a file, the output
//                   written to a file, RunningCrc over it (what the stub does)
//   zlib            inflate in 32 KiB pieces from 32 KiB reads, write and crc32 of
//                   each piece (the same job with zlib)
//   libdeflate      the whole stream read into memory, decompressed whole, written
//                   and CRC'd in 32 KiB pieces (the same job with libdeflate)
//   zlib-mem, libdeflate-mem   the bare decoders, memory to memory, no CRC
//   crc-ours, crc-zlib, crc-libdeflate   the CRC-32 of RAW alone (UpdateCrc in
//                   32 KiB pieces as the decoder calls it; zlib's and
//                   libdeflate's crc32 likewise)
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/setup_state.h"
#include "decode/inflate.h"
#include "platform/memory.h"
#include "platform/posix/standin.h"
#include "platform/win32.h"
#include "reference_jobs.h"
#ifdef PELLMOR_BENCH_CORPUS
#include "bench_corpus.h"
#endif
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

namespace {

using core::g_Setup;

constexpr long kMarkerTag = 0x504C4D52;  // "PLMR": the plugin's cue
constexpr size_t kPiece = 32768;

// Start (1) or end (0) of the counted region.
void Marker(long start) {
  syscall(SYS_getpid, kMarkerTag, start);
  CALLGRIND_TOGGLE_COLLECT;
}

std::string ReadFileWhole(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "inflate_count: cannot read %s\n", path.c_str());
    std::exit(2);
  }
  char buffer[65536];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
  close(fd);
  return out;
}

void WriteFileWhole(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::fprintf(stderr, "inflate_count: cannot write %s\n", path.c_str());
    std::exit(2);
  }
  close(fd);
}

u32 ZlibCrc(const std::string& data) {
  return static_cast<u32>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A scratch folder for the job's files; it stands for drive C: of the stand-in.
std::string Scratch() {
  static std::string dir = [] {
    char pattern[] = "/tmp/pellmor-count-XXXXXX";
    if (!mkdtemp(pattern)) std::exit(2);
    return std::string(pattern);
  }();
  return dir;
}

void RemoveScratch() {
  for (const char* name : {"/in.bin", "/out.bin"}) unlink((Scratch() + name).c_str());
  rmdir(Scratch().c_str());
}

// Each job returns the output size and CRC-32 it produced.
struct Result {
  size_t bytes;
  u32 crc;
};

Result Ours(const std::string& stream) {
  standin::Reset();
  standin::SetDriveRoot('C', Scratch());
  g_Setup.CrcTable = static_cast<u32*>(platform::Alloc(core::kCrcTableEntries * sizeof(u32)));
  core::BuildCrcTable();
  WriteFileWhole(Scratch() + "/in.bin", stream);
  g_Setup.PackageFile =
      CreateFileA("C:\\in.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  g_Setup.OutFile =
      CreateFileA("C:\\out.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  g_Setup.CompressedLeft = static_cast<i32>(stream.size());
  g_Setup.RunningCrc = core::kCrcStart;
  Marker(1);
  decode::InflateEntry();
  Marker(0);
  CloseHandle(g_Setup.OutFile);
  CloseHandle(g_Setup.PackageFile);
  return {ReadFileWhole(Scratch() + "/out.bin").size(), g_Setup.RunningCrc ^ core::kCrcStart};
}

Result Zlib(const std::string& stream) {
  WriteFileWhole(Scratch() + "/in.bin", stream);
  std::string in_path = Scratch() + "/in.bin", out_path = Scratch() + "/out.bin";
  Marker(1);
  benchjob::JobResult job = benchjob::ZlibFileToFile(in_path, out_path);
  if (!job.ok) std::exit(2);
  Marker(0);
  return {job.written, job.crc};
}

Result Libdeflate(const std::string& stream, size_t raw_size) {
  WriteFileWhole(Scratch() + "/in.bin", stream);
  std::string in_path = Scratch() + "/in.bin", out_path = Scratch() + "/out.bin";
  std::string in_buf(stream.size(), '\0'), out_buf(raw_size, '\0');  // libdeflate needs both whole
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  Marker(1);
  benchjob::JobResult job = benchjob::LibdeflateFileToFile(d, in_path, out_path, &in_buf, &out_buf);
  if (!job.ok) std::exit(2);
  Marker(0);
  libdeflate_free_decompressor(d);
  return {job.written, job.crc};
}

Result ZlibMemory(const std::string& stream, size_t raw_size) {
  std::string out(raw_size, '\0');
  z_stream z{};
  inflateInit2(&z, -15);
  Marker(1);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  Marker(0);
  out.resize(z.total_out);
  inflateEnd(&z);
  return {out.size(), ZlibCrc(out)};
}

Result LibdeflateMemory(const std::string& stream, size_t raw_size) {
  std::string out(raw_size, '\0');
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  size_t produced = 0;
  Marker(1);
  libdeflate_deflate_decompress(d, stream.data(), stream.size(), &out[0], out.size(), &produced);
  Marker(0);
  libdeflate_free_decompressor(d);
  out.resize(produced);
  return {out.size(), ZlibCrc(out)};
}

// The CRC-32 of `raw` in 32 KiB pieces, as each decoder's job computes it.
Result CrcAlone(const std::string& job, const std::string& raw) {
  const u8* data = reinterpret_cast<const u8*>(raw.data());
  u32 crc = 0;
  if (job == "crc-ours") {
    g_Setup.CrcTable = static_cast<u32*>(platform::Alloc(core::kCrcTableEntries * sizeof(u32)));
    core::BuildCrcTable();
    u32 r = core::kCrcStart;
    Marker(1);
    for (size_t at = 0; at < raw.size(); at += kPiece)
      core::UpdateCrc(data + at, static_cast<i32>(std::min(kPiece, raw.size() - at)), &r);
    Marker(0);
    crc = r ^ core::kCrcStart;
  } else if (job == "crc-zlib") {
    uLong r = crc32(0, nullptr, 0);
    Marker(1);
    for (size_t at = 0; at < raw.size(); at += kPiece)
      r = crc32(r, data + at, static_cast<uInt>(std::min(kPiece, raw.size() - at)));
    Marker(0);
    crc = static_cast<u32>(r);
  } else {
    Marker(1);
    for (size_t at = 0; at < raw.size(); at += kPiece)
      crc = libdeflate_crc32(crc, data + at, std::min(kPiece, raw.size() - at));
    Marker(0);
  }
  return {raw.size(), crc};
}

#ifdef PELLMOR_BENCH_CORPUS
std::string LibdeflateRaw(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  std::string out(libdeflate_deflate_compress_bound(c, data.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), &out[0], out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::string ZlibRaw(const std::string& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

int Make(const std::string& dir, size_t mib) {
  const std::pair<const char*, std::string> corpora[] = {{"text", benchcorpus::TextCorpus(mib << 20)},
                                                         {"mixed", benchcorpus::MixedCorpus(mib << 20)}};
  for (const auto& [name, data] : corpora) {
    std::string base = dir + "/" + name;
    WriteFileWhole(base + ".raw", data);
    WriteFileWhole(base + ".zlib6", ZlibRaw(data, 6));
    WriteFileWhole(base + ".ld6", LibdeflateRaw(data, 6));
  }
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  std::string job = argc > 1 ? argv[1] : "";
#ifdef PELLMOR_BENCH_CORPUS
  if (job == "make" && argc >= 3) return Make(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 8);
#endif
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s make DIR [MIB] | %s JOB STREAM RAW\n", argv[0], argv[0]);
    return 2;
  }
  std::string stream = ReadFileWhole(argv[2]);
  std::string raw = ReadFileWhole(argv[3]);
  Result r;
  if (job == "ours") r = Ours(stream);
  else if (job == "zlib") r = Zlib(stream);
  else if (job == "libdeflate") r = Libdeflate(stream, raw.size());
  else if (job == "zlib-mem") r = ZlibMemory(stream, raw.size());
  else if (job == "libdeflate-mem") r = LibdeflateMemory(stream, raw.size());
  else if (job.rfind("crc-", 0) == 0) r = CrcAlone(job, raw);
  else {
    std::fprintf(stderr, "inflate_count: unknown job %s\n", job.c_str());
    return 2;
  }
  RemoveScratch();
  if (r.bytes != raw.size() || r.crc != ZlibCrc(raw)) {
    std::fprintf(stderr, "inflate_count: %s gave %zu bytes with CRC %08x; expected %zu bytes, %08x\n", job.c_str(),
                 r.bytes, r.crc, raw.size(), ZlibCrc(raw));
    return 1;
  }
  std::printf("bytes %zu\n", r.bytes);
  return 0;
}
