// A 64 MiB download through the whole handler (its states, transfer,
// protocol, comm and the emulated port) into simulated modules, on a virtual
// clock: the links' time is counted, not waited for.
//
// The virtual clock runs on the host's own time (each pass's CPU time on
// the host thread without the time spent inside the simulated modules, which
// run beside the host on real hardware) and on the links: a request goes out on its link
// once the link has carried what went before it, its answer reaches the host
// once the link has carried both, and while every channel waits for an
// answer the clock moves on to the first that arrives. So a link waits for
// the host as much as the host waits for the links, and with eight channels
// the one host thread serving them all is charged to each of them.
//
// achieved = data / virtual time. best is the rate the negotiated mode
// allows on that link: P / (P + frame + answer + rate x latency) per package
// with confirmed writes, P / (P + frame) without. host_ms_per_MiB is the
// host time per MiB of data, cpu_ms_per_MiB the process CPU time without the
// module's. The handler's download job call has no settle wait (the export
// waits before it calls).
//
// Eight channels: the aggregate rate is compared with eight times one
// channel's rate of the same mode.
#include "handler/sfh.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/params.h"
#include "download_image.h"
#include "flash_target.h"
#include "fls_access.h"
#include "handler/capabilities.h"
#include "ports/port_emulated.h"
#include "temp_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <time.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kTotal = 64u << 20;
constexpr uint32_t kAddress = 0x100000;
constexpr uint32_t kPackageKib = 32;
constexpr uint32_t kPackage = kPackageKib * 1024;
// A 1.16 frame: 6 header bytes and 4 trailer bytes around the payload; the
// write answer is a 6-byte payload in the same frame.
constexpr double kFrameOverhead = 10;
constexpr double kAnswerBytes = 6 + 10;
constexpr const char* kUsbPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";
constexpr int kMaxChannels = 8;

struct Link {
  const char* name;
  double rate;  // bytes per second
  double latency;
  sim::BootChannel channel;
  const char* port;
};

const Link kUsb2HighSpeed = {"usb2_hs", 40e6, 0.0005, sim::BootChannel::usb, kUsbPort};
const Link kSerial921600 = {"serial_921600", 92160, 0.0005, sim::BootChannel::serial, "COM2"};

const k270test::Bytes& payload() {
  static const k270test::Bytes data = [] {
    k270test::Bytes bytes(kTotal);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    return bytes;
  }();
  return data;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double g_target_seconds = 0;
double g_target_cpu_seconds = 0;
uint64_t g_passes = 0;

// This thread's CPU time: a pass's host time is what the host computed, not
// the time the machine's other work took the core away.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The virtual clock and the links of the channels on it (see the top).
struct VirtualLinks {
  bool on = false;
  double now = 0;
  double free_at[kMaxChannels + 1] = {};
  double answer_at[kMaxChannels + 1] = {};
  sim::FlashTarget* targets[kMaxChannels + 1] = {};
  uint64_t moved = 0;  // bytes the host moved in the current pass
} g_links;

bool answer_arrived(uint8_t channel) { return !g_links.on || g_links.now >= g_links.answer_at[channel]; }

void linked_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  sim::FlashTarget* target = g_links.targets[channel];
  const double link_before = target != nullptr ? target->link().seconds() : 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  sim::FlashTarget::port_tx(channel, data, size, written);
  g_target_cpu_seconds += thread_cpu_seconds() - cpu_start;
  g_target_seconds += seconds_since(start);
  if (!g_links.on || target == nullptr) return;
  g_links.moved += size;
  g_links.free_at[channel] = std::max(g_links.free_at[channel], g_links.now) + target->link().seconds() - link_before;
  if (target->pending_answer_bytes() > 0) g_links.answer_at[channel] = g_links.free_at[channel];
}

void linked_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read) {
  *read = 0;
  if (!answer_arrived(channel)) return;
  sim::FlashTarget::port_rx(channel, buffer, size, read);
  g_links.moved += *read;
}

uint32_t linked_rx_avail(uint8_t channel) {
  return answer_arrived(channel) ? sim::FlashTarget::port_rx_avail(channel) : 0;
}

// After a pass that took host seconds: the clock moves on by them, and on to
// the first answer due when the pass moved nothing.
void advance_virtual_clock(double host) {
  g_links.now += host;
  if (g_links.moved != 0) return;
  double next = 0;
  for (double at : g_links.answer_at) {
    if (at > g_links.now && (next == 0 || at < next)) next = at;
  }
  if (next != 0) g_links.now = next;
}

// The flash file with one 64 MiB region, written once by the project's writer.
const std::string& flash_file() {
  static k270test::TempFolder folder;
  static const std::string path = [] {
    k270test::ImageSpec spec;
    spec.psi = k270test::pattern(3000, 1);
    spec.ebl = k270test::pattern(20000, 2);
    spec.files = {{0, 4, "modem.fls", {{kAddress, kTotal, payload()}}}};
    const std::string described = folder / "described.fls";
    const k270test::Bytes bytes = k270test::described_image(spec);
    std::ofstream(described, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string written = folder / "image.fls";
    k270test::write_with_project_writer(described, written);
    return written;
  }();
  return path;
}

enum class Mode { confirmed, unconfirmed, usb_raw };

sim::TargetSetup module(const Link& link, Mode mode) {
  sim::TargetSetup s;
  s.boot.enabled = true;
  s.boot.channel = link.channel;
  s.boot.ack = link.channel == sim::BootChannel::serial ? 0xF0 : 0xF1;
  s.boot.ebl_info.caps[1] = kPackageKib;
  s.boot.ebl_info.caps[4] = mode == Mode::unconfirmed ? 1 : 0;
  // Data through the transfer layer package by package, or in RAW chunks.
  s.boot.ebl_info.ext[1] = mode == Mode::usb_raw ? 1 : 0;
  s.flash_size = kAddress + kTotal;
  s.sector_size = 64 * 1024;
  s.link_rate = link.rate;
  s.link_latency = link.latency;
  return s;
}

// Channels 1..n over the emulated port, each served by its own module,
// booted, then flashed at once.
class Bench {
 public:
  Bench(const Link& link, Mode mode, int channels) {
    params_reset();
    engine_connect_hooks();
    host_capabilities() = HostCapabilities{};
    char status[kStatusTextSize];
    g_links = VirtualLinks{};
    PARAM_set(21, reinterpret_cast<intptr_t>(&linked_tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&linked_rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&linked_rx_avail), status);
    PARAM_set(24, 1, status);
    PARAM_set(34, 1, status);  // the emulated port carries RAW data
    sim::FlashTarget::set_baud_source(EMU_baud);
    for (int i = 0; i < channels; ++i) {
      const uint8_t channel = static_cast<uint8_t>(i + 1);
      targets_.push_back(std::make_unique<sim::FlashTarget>(module(link, mode)));
      targets_.back()->attach(channel);
      g_links.targets[channel] = targets_.back().get();
      EngineLock lock;
      ok_ = ok_ && SFH_open_comm_port(channel, link.port, link.port, 921600, status) == kSfhAccepted &&
            SFH_boot_target(channel, flash_file().c_str(), &signals_, SFH_COMPLETION_CALLBACK, status) ==
                kSfhAccepted;
    }
    ok_ = ok_ && run() && all_ok();
  }
  ~Bench() {
    EngineLock lock;
    char status[kChannelStatusSize];
    for (size_t i = 0; i < targets_.size(); ++i) SFH_close_comm_port(static_cast<uint8_t>(i + 1), status);
    SFH_stop_all();
    BOOT_stop_all();
    COMM_stop_all();
    fls_access_close_all();
    sim::FlashTarget::set_baud_source(nullptr);
    params_reset();
    g_links = VirtualLinks{};
  }

  bool ok() const { return ok_; }

  // The job calls, then the links on the virtual clock from 0.
  bool start_downloads() {
    const std::string spec = "|0|" + flash_file();
    for (size_t i = 0; i < targets_.size(); ++i) {
      targets_[i]->link().reset();
      EngineLock lock;
      char status[kChannelStatusSize];
      if (SFH_download_fls_file(static_cast<uint8_t>(i + 1), spec.c_str(), SFH_COMPLETION_CALLBACK, status) !=
          kSfhAccepted) {
        return false;
      }
    }
    g_links.now = 0;
    std::fill(std::begin(g_links.free_at), std::end(g_links.free_at), 0.0);
    std::fill(std::begin(g_links.answer_at), std::end(g_links.answer_at), 0.0);
    g_links.on = true;
    return true;
  }
  bool finish_downloads() { return run() && all_ok(); }

  // The virtual time until the last link has carried its last byte.
  double virtual_seconds() const {
    double end = g_links.now;
    for (double at : g_links.free_at) end = std::max(end, at);
    return end;
  }
  bool flash_holds_the_image() const {
    for (const auto& t : targets_) {
      if (std::memcmp(t->flash().data() + kAddress, payload().data(), kTotal) != 0) return false;
    }
    return true;
  }

 private:
  bool run() {
    for (;;) {
      const double cpu_start = thread_cpu_seconds();
      const double target_before = g_target_cpu_seconds;
      g_links.moved = 0;
      EngineLock lock;
      ENGINE_pass();
      ++g_passes;
      if (g_links.on) advance_virtual_clock(thread_cpu_seconds() - cpu_start - (g_target_cpu_seconds - target_before));
      bool idle = true;
      for (size_t i = 0; i < targets_.size(); ++i) idle = idle && SFH_record(static_cast<uint8_t>(i + 1))->state == 0;
      if (idle) return true;
    }
  }
  bool all_ok() {
    for (size_t i = 0; i < targets_.size(); ++i) {
      char text[kChannelStatusSize];
      if (SFH_get_status(static_cast<uint8_t>(i + 1), text) != SFH_RESULT_OK) return false;
    }
    return true;
  }

  std::vector<std::unique_ptr<sim::FlashTarget>> targets_;
  SfhControlSignals signals_ = {};
  bool ok_ = true;
};

// A RAW chunk of 8 MiB: its announcement (4 bytes) and its confirmation (2
// bytes) in 1.16 frames, one turnaround.
constexpr double kRawChunk = 8 << 20;

double best_rate(const Link& link, Mode mode) {
  switch (mode) {
    case Mode::unconfirmed: return link.rate * kPackage / (kPackage + kFrameOverhead);
    case Mode::usb_raw:
      return link.rate * kRawChunk / (kRawChunk + 4 + kFrameOverhead + 2 + kFrameOverhead + link.rate * link.latency);
    case Mode::confirmed: break;
  }
  return link.rate * kPackage / (kPackage + kFrameOverhead + kAnswerBytes + link.rate * link.latency);
}

struct Figures {
  double achieved = 0;  // bytes per second, all channels together
  double host_seconds = 0;
  double host_cpu_seconds = 0;
  uint64_t passes = 0;
};

// One download of 64 MiB on each channel; false (with the reason) on failure.
bool flash_once(benchmark::State& state, const Link& link, Mode mode, int channels, Figures* out) {
  Bench bench(link, mode, channels);
  if (!bench.ok()) {
    state.SkipWithError("boot failed");
    return false;
  }
  if (!bench.start_downloads()) {
    state.SkipWithError("download refused");
    return false;
  }
  g_target_seconds = 0;
  g_passes = 0;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  if (!bench.finish_downloads()) {
    state.SkipWithError("download failed");
    return false;
  }
  const double host = seconds_since(start) - g_target_seconds;
  out->host_cpu_seconds = cpu_seconds() - cpu_start - g_target_seconds;
  if (!bench.flash_holds_the_image()) {
    state.SkipWithError("flash differs from the image");
    return false;
  }
  out->achieved = double{kTotal} * channels / bench.virtual_seconds();
  out->host_seconds = host;
  out->passes = g_passes;
  return true;
}

void run_download(benchmark::State& state, const Link& link, Mode mode, int channels) {
  Figures total;
  for (auto _ : state) {
    Figures figures;
    if (!flash_once(state, link, mode, channels, &figures)) return;
    total.achieved += figures.achieved;
    total.host_seconds += figures.host_seconds;
    total.host_cpu_seconds += figures.host_cpu_seconds;
    total.passes += figures.passes;
  }
  const double runs = static_cast<double>(state.iterations());
  const double achieved = total.achieved / runs;
  const double best = best_rate(link, mode);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal * channels);
  state.counters["achieved_MBps"] = achieved / 1e6;
  state.counters["best_MBps"] = best * channels / 1e6;
  state.counters["percent_of_best"] = 100 * achieved / (best * channels);
  state.counters["passes"] = static_cast<double>(total.passes) / runs;
  state.counters["host_ms_per_MiB"] = total.host_seconds / runs / (64.0 * channels) * 1000;
  state.counters["cpu_ms_per_MiB"] = total.host_cpu_seconds / runs / (64.0 * channels) * 1000;
  if (channels > 1) {
    // Against eight times one channel's achieved rate, measured in this run.
    Figures one;
    if (!flash_once(state, link, mode, 1, &one)) return;
    state.counters["percent_of_8x_one_channel"] = 100 * achieved / (one.achieved * channels);
  }
}

void BM_UsbConfirmed(benchmark::State& state) { run_download(state, kUsb2HighSpeed, Mode::confirmed, 1); }
void BM_UsbUnconfirmed(benchmark::State& state) { run_download(state, kUsb2HighSpeed, Mode::unconfirmed, 1); }
void BM_UsbRaw(benchmark::State& state) { run_download(state, kUsb2HighSpeed, Mode::usb_raw, 1); }
void BM_Serial921600Confirmed(benchmark::State& state) { run_download(state, kSerial921600, Mode::confirmed, 1); }
void BM_Serial921600Unconfirmed(benchmark::State& state) {
  run_download(state, kSerial921600, Mode::unconfirmed, 1);
}
void BM_UsbConfirmedEightChannels(benchmark::State& state) {
  run_download(state, kUsb2HighSpeed, Mode::confirmed, 8);
}
void BM_UsbUnconfirmedEightChannels(benchmark::State& state) {
  run_download(state, kUsb2HighSpeed, Mode::unconfirmed, 8);
}

BENCHMARK(BM_UsbConfirmed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UsbUnconfirmed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_UsbRaw)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Serial921600Confirmed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Serial921600Unconfirmed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UsbConfirmedEightChannels)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_UsbUnconfirmedEightChannels)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
