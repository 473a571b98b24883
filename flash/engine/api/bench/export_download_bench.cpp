// The download rate through Burnkit's exports, in one run against the
// simulated module, which runs in-process behind the emulated port.
//
// 1. Exports against the handler alone: an image whose code region holds
//    8 MiB goes into one module over an unlimited link. Alone, the bench
//    thread starts the handler's download job and clocks the engine itself;
//    through the exports, the export starts the job and waits for it
//    (completion mode 2) while the worker thread clocks the layers. The
//    export's settle wait before a download (300 ms, slept on the calling
//    thread) is taken out of its time, as the handler alone has none.
//    Printed: MiB/s of each and the ratio exports / handler (1.0: the frame
//    and the worker cost nothing).
// 2. Eight channels started together against one: eight channels open,
//    each with its own module behind a link of 1 MB/s that carries the bytes
//    in real time (an answer reaches the host once the link has carried the
//    request and the answer); the downloads are started by one thread each
//    through the export, settle waits inside the timed part. The one-channel
//    run downloads on one of the same eight open channels (so the worker
//    runs as fast in both). Printed: the aggregate rate against eight times
//    the one channel's rate.
#include "api/engine.h"
#include "api/engine_hooks.h"
#include "api/library.h"
#include "burnkit/burnkit_api.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/params.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "fls_access.h"
#include "handler/sfh.h"
#include "handler/single_file_jobs.h"
#include "ports/port_emulated.h"
#include "temp_folder.h"

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kChannel = 1;
constexpr uint32_t kCodeStart = 0x100000;
constexpr uint32_t kCodeSize = 8u << 20;
constexpr int kRounds = 5;

sim::TargetSetup module_setup() {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::serial;
  setup.boot.ack = 0xF0;
  setup.flash_size = 32u << 20;
  return setup;
}

std::string write_image(const k270test::TempFolder& folder, const char* name, uint32_t size) {
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{kCodeStart, size, 4, 0, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, k270test::pattern(3000, 1));
  file.injected(19, k270test::pattern(20000, 2));
  file.download_data(0, 0, k270test::pattern(size, 9));
  file.sec_pack(0, 4, {{kCodeStart, size, size, 0}});
  file.end();
  const std::string path = folder / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
  return path;
}

void set_emulated_port() {
  char status[500];
  OBRN_DL_set_dll_parameter(21, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_tx), status);
  OBRN_DL_set_dll_parameter(22, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx), status);
  OBRN_DL_set_dll_parameter(23, reinterpret_cast<intptr_t>(&sim::FlashTarget::port_rx_avail), status);
  OBRN_DL_set_dll_parameter(24, 1, status);
  sim::FlashTarget::set_baud_source(EMU_baud);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The platform clock with the sleeps of each thread counted, so that a
// caller can take its own settle wait out of a time.
thread_local double t_slept_seconds = 0;
class SleepCountingClock : public platform::Clock {
 public:
  explicit SleepCountingClock(platform::Clock& real) : real_(real) {}
  uint32_t tick_ms() override { return real_.tick_ms(); }
  uint64_t now_ms() override { return real_.now_ms(); }
  void sleep_ms(uint32_t milliseconds) override {
    const auto start = std::chrono::steady_clock::now();
    real_.sleep_ms(milliseconds);
    t_slept_seconds += seconds_since(start);
  }

 private:
  platform::Clock& real_;
};

// Runs passes on this thread until the channel's job is back in idle.
bool clock_until_idle() {
  for (;;) {
    EngineLock lock;
    ENGINE_pass();
    if (SFH_record(kChannel) == nullptr) return false;
    if (SFH_record(kChannel)->state == SFH_IDLE) return true;
  }
}

// Best MiB/s over the rounds with the handler alone; 0 when a job fails.
double handler_alone(const std::string& image, const std::string& download_spec) {
  params_reset();
  engine_connect_hooks();
  set_emulated_port();
  sim::FlashTarget target(module_setup());
  target.attach(kChannel);
  char status[kChannelStatusSize];
  const SingleFileJobs& jobs = single_file_jobs();
  {
    EngineLock lock;
    if (jobs.open_comm_port(kChannel, "COM2", "COM2", 921600, status) != 0) return 0;
    if (jobs.boot_target(kChannel, image.c_str(), nullptr, SFH_COMPLETION_CALLBACK, status) != 0) return 0;
  }
  if (!clock_until_idle() || SFH_get_status(kChannel, status) != SFH_RESULT_OK) return 0;
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    {
      EngineLock lock;
      if (jobs.download_fls_file(kChannel, download_spec.c_str(), SFH_COMPLETION_CALLBACK, status) != 0) return 0;
    }
    if (!clock_until_idle() || SFH_get_status(kChannel, status) != SFH_RESULT_OK) return 0;
    best = std::max(best, kCodeSize / 1048576.0 / seconds_since(start));
  }
  EngineLock lock;
  jobs.close_comm_port(kChannel, status);
  SFH_stop_all();
  COMM_stop_all();
  fls_access_close_all();
  sim::FlashTarget::set_baud_source(nullptr);
  params_reset();
  return best;
}

// The same through the exports, with the library started as its load does.
double through_exports(const std::string& image, const std::string& download_spec) {
  library_attach("");
  set_emulated_port();
  double best = 0;
  {
    sim::FlashTarget target(module_setup());
    target.attach(kChannel);
    char status[OBRN_STATUS_TEXT_SIZE];
    uint8_t chip[256] = {};
    if (OBRN_DL_open_comm_port(kChannel, "COM2", "COM2", 921600, status) == 0 &&
        OBRN_DL_boot_target(kChannel, image.c_str(), chip, status) == 0) {
      for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const double slept = t_slept_seconds;
        if (OBRN_DL_download_fls_file(kChannel, download_spec.c_str(), status) != 0) {
          best = 0;
          break;
        }
        // Without the settle wait, which the handler alone does not have.
        best = std::max(best, kCodeSize / 1048576.0 / (seconds_since(start) - (t_slept_seconds - slept)));
      }
    }
    OBRN_DL_close_comm_port(kChannel, status);
  }
  sim::FlashTarget::set_baud_source(nullptr);
  library_detach();
  return best;
}

// ---- eight channels at once, each over a link that takes real time ----

constexpr int kChannels = 8;
constexpr uint32_t kChannelBytes = 1u << 20;
constexpr double kLinkRate = 1e6;  // bytes per second
constexpr double kLinkLatency = 0.0005;
constexpr const char* kUsbPort = "\\\\?\\usb#vid_8087&pid_0716#5&1";

// The links: a request goes out once the link has carried what went before
// it; the answer reaches the host once the link has carried both. Only the
// worker calls these, the bench thread sets them up while no job runs.
struct PacedLinks {
  sim::FlashTarget* targets[kMaxChannel + 1] = {};
  double free_at[kMaxChannel + 1] = {};
  bool paced = false;
} g_links;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool answer_due(uint8_t channel) {
  return !g_links.paced || g_links.targets[channel] == nullptr || now_seconds() >= g_links.free_at[channel];
}

void paced_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  sim::FlashTarget* target = g_links.targets[channel];
  if (!g_links.paced || target == nullptr) {
    sim::FlashTarget::port_tx(channel, data, size, written);
    return;
  }
  g_links.free_at[channel] = std::max(g_links.free_at[channel], now_seconds());
  const double before = target->link().seconds();
  sim::FlashTarget::port_tx(channel, data, size, written);
  g_links.free_at[channel] += target->link().seconds() - before;
}

void paced_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read) {
  *read = 0;
  if (answer_due(channel)) sim::FlashTarget::port_rx(channel, buffer, size, read);
}

uint32_t paced_rx_avail(uint8_t channel) { return answer_due(channel) ? sim::FlashTarget::port_rx_avail(channel) : 0; }

sim::TargetSetup paced_module() {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = sim::BootChannel::usb;
  setup.boot.ack = 0xF1;
  setup.boot.ebl_info.ext[1] = 0;  // package by package
  setup.flash_size = kCodeStart + kChannelBytes;
  setup.link_rate = kLinkRate;
  setup.link_latency = kLinkLatency;
  return setup;
}

// Seconds from starting the downloads on channels 1 to active, one thread
// each through the export, until the last returned; 0 when one failed.
double downloads_together(int active, const std::string& download_spec) {
  for (int channel = 1; channel <= active; ++channel) {
    g_links.targets[channel]->link().reset();
    g_links.free_at[channel] = 0;
  }
  g_links.paced = true;
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::future<int>> downloads;
  for (int channel = 1; channel <= active; ++channel) {
    downloads.push_back(std::async(std::launch::async, [channel, &download_spec] {
      char status[OBRN_STATUS_TEXT_SIZE];
      return OBRN_DL_download_fls_file(static_cast<uint8_t>(channel), download_spec.c_str(), status);
    }));
  }
  bool ok = true;
  for (auto& download : downloads) ok = download.get() == 0 && ok;
  const double seconds = seconds_since(start);
  g_links.paced = false;
  return ok ? seconds : 0;
}

struct Together {
  double one = 0;    // seconds, best of the rounds
  double eight = 0;  // seconds, best of the rounds
};

Together channels_together(const std::string& image, const std::string& download_spec) {
  library_attach("");
  char status[OBRN_STATUS_TEXT_SIZE];
  OBRN_DL_set_dll_parameter(21, reinterpret_cast<intptr_t>(&paced_tx), status);
  OBRN_DL_set_dll_parameter(22, reinterpret_cast<intptr_t>(&paced_rx), status);
  OBRN_DL_set_dll_parameter(23, reinterpret_cast<intptr_t>(&paced_rx_avail), status);
  OBRN_DL_set_dll_parameter(24, 1, status);
  Together best;
  {
    std::vector<std::unique_ptr<sim::FlashTarget>> targets;
    bool ok = true;
    for (int i = 1; i <= kChannels && ok; ++i) {
      const auto channel = static_cast<uint8_t>(i);
      targets.push_back(std::make_unique<sim::FlashTarget>(paced_module()));
      targets.back()->attach(channel);
      g_links.targets[channel] = targets.back().get();
      uint8_t chip[256] = {};
      ok = OBRN_DL_open_comm_port(channel, kUsbPort, kUsbPort, 921600, status) == 0 &&
           OBRN_DL_boot_target(channel, image.c_str(), chip, status) == 0;
    }
    for (int round = 0; round < 3 && ok; ++round) {
      const double one = downloads_together(1, download_spec);
      const double eight = downloads_together(kChannels, download_spec);
      ok = one > 0 && eight > 0;
      if (!ok) break;
      best.one = best.one == 0 ? one : std::min(best.one, one);
      best.eight = best.eight == 0 ? eight : std::min(best.eight, eight);
    }
    if (!ok) best = Together{};
    for (int channel = 1; channel <= kChannels; ++channel) {
      OBRN_DL_close_comm_port(static_cast<uint8_t>(channel), status);
      g_links.targets[channel] = nullptr;
    }
  }
  library_detach();
  return best;
}

}  // namespace

int main() {
  if (single_file_jobs().download_fls_file == nullptr) {
    std::printf("the handler has no download job yet: nothing to measure\n");
    return 1;
  }
  SleepCountingClock counting(platform::clock());
  platform::set_clock(&counting);
  k270test::TempFolder folder;
  const std::string image = write_image(folder, "bench.fls", kCodeSize);
  const std::string download_spec = "|0|" + image;
  const double alone = handler_alone(image, download_spec);
  const double exports = through_exports(image, download_spec);
  if (alone == 0 || exports == 0) {
    std::printf("a download failed (handler alone %.1f MiB/s, through the exports %.1f MiB/s)\n", alone, exports);
    return 1;
  }
  std::printf("download of %u MiB, best of %d, settle wait outside the times: handler alone %.1f MiB/s, through the "
              "exports %.1f MiB/s\n",
              kCodeSize >> 20, kRounds, alone, exports);
  std::printf("ratio exports / handler alone: %.3f\n", exports / alone);

  const std::string small_image = write_image(folder, "channel.fls", kChannelBytes);
  const Together together = channels_together(small_image, "|0|" + small_image);
  platform::set_clock(nullptr);
  if (together.one == 0 || together.eight == 0) {
    std::printf("a download on the paced channels failed\n");
    return 1;
  }
  const double one_rate = kChannelBytes / 1048576.0 / together.one;
  const double eight_rate = kChannels * kChannelBytes / 1048576.0 / together.eight;
  std::printf("%d channels started together, %u KiB each over %.1f MB/s links, settle waits inside, best of 3: "
              "one %.3f s (%.2f MiB/s), %d together %.3f s (%.2f MiB/s)\n",
              kChannels, kChannelBytes >> 10, kLinkRate / 1e6, together.one, one_rate, kChannels, together.eight,
              eight_rate);
  std::printf("percent of %d x one channel: %.1f\n", kChannels, 100 * eight_rate / (kChannels * one_rate));
  return 0;
}
