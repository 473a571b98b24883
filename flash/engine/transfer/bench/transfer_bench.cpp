// A 64 MiB write through the transfer and protocol layers to the simulated
// target. Unlimited link: the host's throughput as a ratio to memcpy of the
// same data. Modelled links: the achieved rate (link time plus the host's own
// time) as a share of the best the mode allows,
// P / (P + header + answer + rate x latency).
//
// The simulated target runs in-process, inside the emulated port's transmit
// call: its frame parsing, checksum, flash programming and answer building
// stand for work that runs on the module, beside the host, on real hardware.
// That call is timed on its own (target_ms_per_MiB) and left out of the
// host's time (host_ms_per_MiB); everything else the run spends stays in,
// including the host reading the answers out of the port. cpu_ms_per_MiB is
// the process CPU time of the whole run, host and target together.
#include "sim_rig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr uint32_t kTotal = 64u << 20;
constexpr uint32_t kFlashBase = 0;

const std::vector<uint8_t>& payload() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(kTotal);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    return bytes;
  }();
  return data;
}

double memcpy_seconds() {
  static const double seconds = [] {
    std::vector<uint8_t> to(kTotal);
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      const auto start = std::chrono::steady_clock::now();
      std::memcpy(to.data(), payload().data(), kTotal);
      benchmark::DoNotOptimize(to.data());
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
  }();
  return seconds;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Real time spent inside the simulated target since the last reset.
double g_target_seconds = 0;

void timed_target_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  const auto start = std::chrono::steady_clock::now();
  sim::FlashTarget::port_tx(channel, data, size, written);
  g_target_seconds += seconds_since(start);
}

sim::TargetSetup setup(uint32_t package_size, double rate, double latency) {
  sim::TargetSetup s;
  s.wire.kind = 0x120;
  s.wire.package_size = package_size;
  s.skipped_block_size = package_size;
  s.flash_size = kTotal;
  s.sector_size = 64 * 1024;
  s.link_rate = rate;
  s.link_latency = latency;
  return s;
}

// Header 12 + trailer 4 around each package; the answer is a 6-byte payload
// in the same frame kind.
constexpr double kFrameOverhead = 16;
constexpr double kAnswerBytes = 6 + 16;

void run_transfer(benchmark::State& state, uint32_t package_size, double rate, double latency) {
  double host_seconds = 0;
  double target_seconds = 0;
  double link_seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    k270test::SimRig rig(setup(package_size, rate, latency), timed_target_tx);
    g_target_seconds = 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = cpu_seconds();
    if (!rig.write(kFlashBase, payload().data(), kTotal)) {
      state.SkipWithError(k270test::SimRig::outcome().text.c_str());
      return;
    }
    const double run_seconds = seconds_since(start);
    cpu += cpu_seconds() - cpu_start;
    host_seconds += run_seconds - g_target_seconds;
    target_seconds += g_target_seconds;
    link_seconds += rig.target().link().seconds();
    if (std::memcmp(rig.target().flash().data(), payload().data(), kTotal) != 0) {
      state.SkipWithError("flash differs from the data sent");
      return;
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
  state.counters["cpu_ms_per_MiB"] = cpu / runs / 64 * 1000;
  state.counters["host_ms_per_MiB"] = host_seconds / runs / 64 * 1000;
  state.counters["target_ms_per_MiB"] = target_seconds / runs / 64 * 1000;
  if (rate == 0) {
    state.counters["ratio_to_memcpy"] = memcpy_seconds() / (host_seconds / runs);
    return;
  }
  const double achieved = kTotal / ((link_seconds + host_seconds) / runs);
  const double best = rate * package_size / (package_size + kFrameOverhead + kAnswerBytes + rate * latency);
  state.counters["achieved_MBps"] = achieved / 1e6;
  state.counters["best_MBps"] = best / 1e6;
  state.counters["percent_of_best"] = 100 * achieved / best;
}

void BM_UnlimitedLink(benchmark::State& state) { run_transfer(state, 2048, 0, 0); }
// USB 2.0 high speed with 64 KiB packages.
void BM_Usb2HighSpeed(benchmark::State& state) { run_transfer(state, 64 * 1024, 40e6, 0.0005); }
// 921,600 baud: 10 bits per byte on the line.
void BM_Serial921600(benchmark::State& state) { run_transfer(state, 2048, 92160, 0.0005); }

BENCHMARK(BM_UnlimitedLink)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Usb2HighSpeed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Serial921600)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
