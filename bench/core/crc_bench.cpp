// Throughput of the CRC-32 (UpdateCrc, eight bytes a step; CrcStep, one byte a
// step) and of ZipCrypto deciphering (DecryptBuffer), against zlib's crc32,
// libdeflate's crc32 and memcpy, over the same 1 MiB buffer.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "core/crc32.h"
#include "core/setup_state.h"
#include "crypt/zip_crypto.h"
#include "decode/reference_codecs.h"
#include "platform/memory.h"

namespace {

using core::g_Setup;
// One MiB; each benchmark reports iterations times kSize as bytes processed, so every throughput
// figure refers to this one buffer length.
constexpr size_t kSize = 1 << 20;

// Each benchmark calls Buffer before its timed loop, so building the CRC table and generating the
// mixed data happen once, on first use, outside any measurement.
const std::string& Buffer() {
  static std::string data = [] {
    g_Setup.CrcTable = static_cast<u32*>(platform::Alloc(core::kCrcTableEntries * sizeof(u32)));
    core::BuildCrcTable();
    return decodetest::MakeData(decodetest::DataKind::Mixed, kSize, 1);
  }();
  return data;
}

void BM_UpdateCrc(benchmark::State& state) {
  const std::string& data = Buffer();
  for (auto _ : state) {
    // The register restarts at kCrcStart each iteration, so every pass hashes the whole buffer
    // from the same state.
    u32 r = core::kCrcStart;
    core::UpdateCrc(reinterpret_cast<const u8*>(data.data()), static_cast<i32>(data.size()), &r);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_CrcStepBytewise(benchmark::State& state) {
  const std::string& data = Buffer();
  for (auto _ : state) {
    u32 r = core::kCrcStart;
    // One CrcStep call per byte, 1,048,576 per iteration, as the bytewise baseline for UpdateCrc.
    for (unsigned char c : data) r = core::CrcStep(c, r);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::string& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(decodetest::ZlibCrc(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_LibdeflateCrc32(benchmark::State& state) {
  const std::string& data = Buffer();
  for (auto _ : state) benchmark::DoNotOptimize(libdeflate_crc32(0, data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_DecryptBuffer(benchmark::State& state) {
  const std::string& data = Buffer();
  // DecryptBuffer works in place, so it gets a private copy; the keys are set once here and are
  // not reset between iterations.
  std::string work = data;
  zipcrypt::InitKeys("password");
  for (auto _ : state) {
    zipcrypt::DecryptBuffer(reinterpret_cast<u8*>(&work[0]), static_cast<u32>(work.size()));
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& data = Buffer();
  std::string out(kSize, '\0');
  for (auto _ : state) {
    // A plain copy of the same size gives a memory-bandwidth reference for the other figures.
    std::memcpy(&out[0], data.data(), kSize);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_UpdateCrc);
BENCHMARK(BM_CrcStepBytewise);
BENCHMARK(BM_ZlibCrc32);
BENCHMARK(BM_LibdeflateCrc32);
BENCHMARK(BM_DecryptBuffer);
BENCHMARK(BM_Memcpy);

}  // namespace

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
