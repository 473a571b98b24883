// The worker's CPU time per second of wall time: idle, with one channel
// whose job waits on a silent target (the pass loop sleeps 5 ms), and with
// two open channels (no sleep between passes). Printed as CPU seconds per
// wall second, beside the busy case as the baseline of the same run.
#include "api/library.h"
#include "fake_job_handler.h"

#include "burnkit/burnkit_api.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

double process_cpu_seconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds used per wall second while the caller sleeps.
double measure(double seconds) {
  const double start = process_cpu_seconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return (process_cpu_seconds() - start) / seconds;
}

}  // namespace

int main() {
  using k270test::FakeJobHandler;
  library_attach("");
  FakeJobHandler::instance().install();
  char status[500];
  OBRN_DL_set_dll_parameter(0, 0, status);  // callback mode: nothing waits here

  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double idle = measure(2.0);

  OBRN_DL_open_comm_port(1, "COM1", "COM1", 115200, status);
  FakeJobHandler::instance().plan(1, {-1, ""});
  OBRN_DL_boot_target(1, "boot.fls", nullptr, status);
  const double one_waiting = measure(2.0);

  OBRN_DL_open_comm_port(2, "COM2", "COM2", 115200, status);
  const double two_open = measure(2.0);

  std::printf("worker CPU per wall second: idle %.4f, one channel waiting %.4f, two channels open (no sleep) %.4f\n",
              idle, one_waiting, two_open);
  std::printf("ratios to the busy loop: idle %.4f, one channel waiting %.4f\n", idle / two_open,
              one_waiting / two_open);
  library_detach();
  FakeJobHandler::instance().uninstall();
  return 0;
}
