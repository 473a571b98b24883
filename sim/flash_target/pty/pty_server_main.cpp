// The simulated module as its own process on a pseudo-terminal: a host (a
// native program, or a Windows one under Wine through a COM port link) opens
// the slave and boots and flashes the module over it.
#include "target_options.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The handler does nothing but set this flag, which is all that is needed in signal context; the
// loops notice it and leave in order, so the state is still saved.
volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

constexpr uint8_t kChannel = 1;

// Speed constants are codes and not necessarily the rate itself, hence the table. A speed outside
// it gives 0.
uint32_t rate_of(speed_t speed) {
  switch (speed) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    case B1000000: return 1000000;
    case B2000000: return 2000000;
    case B3000000: return 3000000;
    case B4000000: return 4000000;
    default: return 0;
  }
}

// All openers of the slave share its settings; ours shows the host's rate.
int g_slave = -1;
uint32_t host_rate(uint8_t) {
  termios t{};
  return tcgetattr(g_slave, &t) == 0 ? rate_of(cfgetospeed(&t)) : 0;
}

// A write may accept only part of the bytes, so it continues from where it stopped. A failed write
// is tried again after 1 ms, and a stop signal ends the attempts.
bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (g_stop) return false;
      usleep(1000);
      continue;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// An empty path means that this output was not asked for.
void save_state(const sim::ServerOptions& options, sim::FlashTarget& target) {
  if (!options.record.empty()) std::ofstream(options.record) << sim::record_text(target);
  if (!options.flash_out.empty()) {
    std::ofstream out(options.flash_out, std::ios::binary);
    out.write(reinterpret_cast<const char*>(target.flash().data()), target.flash().size());
  }
}

}  // namespace

int main(int argc, char** argv) {
  sim::ServerOptions options;
  std::string error;
  if (!sim::parse_options(std::vector<std::string>(argv + 1, argv + argc), &options, &error)) {
    std::fprintf(stderr, "k270_sim_flash_pty: %s\n", error.c_str());
    return 2;
  }
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  // The slave can be opened only after it has been granted and unlocked.
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("k270_sim_flash_pty: pty");
    return 1;
  }
  const std::string slave_name = ptsname(master);
  // Holding the slave open keeps the line alive while no host has it open; on Linux, reads on the
  // master would otherwise fail after the last opener closed it. host_rate() also reads the
  // settings through it.
  g_slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
  if (g_slave < 0) {
    std::perror("k270_sim_flash_pty: slave");
    return 1;
  }
  termios raw{};
  tcgetattr(g_slave, &raw);
  // Raw mode turns off echo, line buffering and newline translation, which would corrupt binary
  // data.
  cfmakeraw(&raw);
  cfsetspeed(&raw, B115200);
  tcsetattr(g_slave, TCSANOW, &raw);  // never flush what a host may have sent
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);

  sim::FlashTarget target(options.setup);
  if (!options.flash_in.empty()) {
    std::ifstream in(options.flash_in, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An image longer than the flash is cut to the flash's size.
    target.flash().program(0, bytes.data(), static_cast<uint32_t>(std::min<size_t>(bytes.size(), target.flash().size())));
  }
  target.attach(kChannel);
  sim::FlashTarget::set_baud_source(&host_rate);
  if (!options.link.empty()) {
    // A link left by an earlier run would make symlink() fail. If it fails anyway, the server goes
    // on, since the slave's own name still works.
    unlink(options.link.c_str());
    if (symlink(slave_name.c_str(), options.link.c_str()) != 0) std::perror("k270_sim_flash_pty: link");
  }
  // The name is published only now, when the target is attached, so a host that waits for it can
  // start at once. The flush matters when stdout is a pipe, where the line would otherwise stay in
  // the buffer.
  if (!options.ready_file.empty()) {
    std::ofstream(options.ready_file) << slave_name << "\n";
  } else {
    std::printf("%s\n", slave_name.c_str());
    std::fflush(stdout);
  }

  std::vector<uint8_t> buffer(1 << 20);
  uint64_t taken = 0;
  bool vanished = false;
  while (!g_stop) {
    if (vanished) {
      // Gone from the host's view; the record and flash still come on request.
      if (!options.dump_request.empty() && access(options.dump_request.c_str(), F_OK) == 0) {
        save_state(options, target);
        unlink(options.dump_request.c_str());
      }
      usleep(20000);
      continue;
    }
    // The request file is removed after saving, so its disappearance tells the requester that the
    // outputs have been written.
    if (!options.dump_request.empty() && access(options.dump_request.c_str(), F_OK) == 0) {
      save_state(options, target);
      unlink(options.dump_request.c_str());
    }
    // Pending answers go out before waiting for input. The 20 ms limit of the poll below keeps the
    // loop returning here, and to the stop flag and dump request, even when the host is silent.
    const uint32_t pending = sim::FlashTarget::port_rx_avail(kChannel);
    if (pending > 0) {
      std::vector<uint8_t> answer(pending);
      uint32_t got = 0;
      sim::FlashTarget::port_rx(kChannel, answer.data(), pending, &got);
      answer.resize(got);
      write_all(master, answer);
    }
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 20) <= 0 || (fd.revents & POLLIN) == 0) continue;
    const ssize_t n = read(master, buffer.data(), buffer.size());
    if (n <= 0) continue;
    uint64_t count = static_cast<uint64_t>(n);
    // Bytes up to the limit still reach the target: with vanish_after = 1000, 900 taken and 300
    // read, the first 100 are passed on and the line then closes.
    if (options.vanish_after != 0 && taken + count >= options.vanish_after) {
      count = options.vanish_after - taken;
      vanished = true;
    }
    taken += count;
    uint32_t written = 0;
    sim::FlashTarget::port_tx(kChannel, buffer.data(), static_cast<uint32_t>(count), &written);
    if (vanished) {
      // Both ends the module holds: the host's reads and writes now fail.
      close(master);
      close(g_slave);
      // The -1 values keep the exit path from closing the descriptors twice and make host_rate()
      // return 0.
      master = g_slave = -1;
      if (!options.link.empty()) unlink(options.link.c_str());
    }
  }

  // The target must not call back into host_rate() once the descriptors are being closed.
  sim::FlashTarget::set_baud_source(nullptr);
  if (!options.link.empty()) unlink(options.link.c_str());
  save_state(options, target);
  if (g_slave >= 0) close(g_slave);
  if (master >= 0) close(master);
  return 0;
}
