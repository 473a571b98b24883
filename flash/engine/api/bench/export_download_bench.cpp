// The download rate through Burnkit's exports against the handler alone, in
// one run: an image whose code region holds 8 MiB goes into the simulated
// module, which runs in-process behind the emulated port. Alone, the bench
// thread starts the handler's download job and clocks the engine itself;
// through the exports, the export starts the job and waits for it (completion
// mode 2) while the worker thread clocks the layers. Printed: MiB/s of each
// and the ratio exports / handler (1.0: the frame and the worker cost nothing).
#include "burnkit/burnkit_api.h"
#include "channel_status.h"
#include "comm.h"
#include "engine.h"
#include "engine_hooks.h"
#include "flash_target.h"
#include "fls2_fixture.h"
#include "fls_access.h"
#include "library.h"
#include "params.h"
#include "port_emulated.h"
#include "sfh.h"
#include "single_file_jobs.h"
#include "temp_folder.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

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

std::string write_image(const k270test::TempFolder& folder) {
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{kCodeStart, kCodeSize, 4, 0, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, k270test::pattern(3000, 1));
  file.injected(19, k270test::pattern(20000, 2));
  file.download_data(0, 0, k270test::pattern(kCodeSize, 9));
  file.sec_pack(0, 4, {{kCodeStart, kCodeSize, kCodeSize, 0}});
  file.end();
  const std::string path = folder / "bench.fls";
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
        if (OBRN_DL_download_fls_file(kChannel, download_spec.c_str(), status) != 0) {
          best = 0;
          break;
        }
        best = std::max(best, kCodeSize / 1048576.0 / seconds_since(start));
      }
    }
    OBRN_DL_close_comm_port(kChannel, status);
  }
  sim::FlashTarget::set_baud_source(nullptr);
  library_detach();
  return best;
}

}  // namespace

int main() {
  if (single_file_jobs().download_fls_file == nullptr) {
    std::printf("the handler has no download job yet: nothing to measure\n");
    return 1;
  }
  k270test::TempFolder folder;
  const std::string image = write_image(folder);
  const std::string download_spec = "|0|" + image;
  const double alone = handler_alone(image, download_spec);
  const double exports = through_exports(image, download_spec);
  if (alone == 0 || exports == 0) {
    std::printf("a download failed (handler alone %.1f MiB/s, through the exports %.1f MiB/s)\n", alone, exports);
    return 1;
  }
  std::printf("download of %u MiB, best of %d: handler alone %.1f MiB/s, through the exports %.1f MiB/s\n",
              kCodeSize >> 20, kRounds, alone, exports);
  std::printf("ratio exports / handler alone: %.3f\n", exports / alone);
  return 0;
}
