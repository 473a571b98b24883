// XOR checksum throughput over 64 MiB against memcpy of the same buffer.
// Each checksum reports "vs_memcpy": its speed divided by memcpy's, measured
// in the same run (goal: at least 0.5). Google Benchmark prints it with a
// "/s" suffix because it is kept as a rate; the number is the plain ratio.
#include "Crypto.h"

#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr size_t kBufferSize = 64u * 1024 * 1024;

const std::vector<uint8_t>& buffer() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(kBufferSize);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    return b;
  }();
  return bytes;
}

// Seconds for one memcpy of the buffer: copies repeated for at least half a
// second on the suite's millisecond clock, so its resolution does not matter.
double memcpy_seconds() {
  static const double seconds = [] {
    std::vector<uint8_t> target(kBufferSize);
    std::memcpy(target.data(), buffer().data(), kBufferSize);  // fault the pages in first
    const uint64_t start = platform::now_ms();
    uint64_t copies = 0;
    while (platform::now_ms() - start < 500) {
      std::memcpy(target.data(), buffer().data(), kBufferSize);
      benchmark::DoNotOptimize(target.data());
      benchmark::ClobberMemory();
      ++copies;
    }
    return static_cast<double>(platform::now_ms() - start) / 1000.0 / static_cast<double>(copies);
  }();
  return seconds;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> target(kBufferSize);
  const std::vector<uint8_t>& source = buffer();
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kBufferSize);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBufferSize));
}

void checksum_benchmark(benchmark::State& state, int algorithm) {
  const std::vector<uint8_t>& source = buffer();
  const double copy_seconds = memcpy_seconds();
  for (auto _ : state) benchmark::DoNotOptimize(qorv::xor_checksum(source, algorithm));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBufferSize));
  // memcpy time per buffer over checksum time per buffer.
  state.counters["vs_memcpy"] = benchmark::Counter(copy_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Xor16(benchmark::State& state) { checksum_benchmark(state, qorv::HASH_XOR16); }
void BM_Xor32(benchmark::State& state) { checksum_benchmark(state, qorv::HASH_XOR32); }

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xor16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Xor32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
