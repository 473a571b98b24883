// The simulated module on a serial port: a pty linked as a numbered COM port
// below the stand-in root (as Wine maps COM ports), its other end answering
// each command from the module's reply table, as the module's AT port does.
// Every byte heard is kept.
#pragma once

#ifndef _WIN32

#include "road_rig.h"
#include "sim/AtModule.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace road_test {

class PtyModule {
 public:
  PtyModule(sim::AtModule& module, const std::filesystem::path& root, int number) : module_(module) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    std::filesystem::create_directories(root / "dosdevices");
    link_ = root / "dosdevices" / ("com" + std::to_string(number));
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(name, link_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PtyModule() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::error_code ignored;
    std::filesystem::remove(link_, ignored);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PtyModule(const PtyModule&) = delete;
  PtyModule& operator=(const PtyModule&) = delete;

  bool ready() const { return master_ >= 0; }
  std::string heard() {
    std::lock_guard<std::mutex> guard(lock_);
    return heard_;
  }

 private:
  void Serve() {
    std::string pending;
    while (!stop_) {
      pollfd watch{master_, POLLIN, 0};
      if (poll(&watch, 1, 20) <= 0) continue;
      char buffer[256];
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) continue;
      {
        std::lock_guard<std::mutex> guard(lock_);
        heard_.append(buffer, static_cast<size_t>(got));
      }
      pending.append(buffer, static_cast<size_t>(got));
      // A command ends at its carriage return; what follows it (line feed,
      // a zero byte) belongs to no command.
      for (size_t end = pending.find('\r'); end != std::string::npos; end = pending.find('\r')) {
        std::string command = pending.substr(0, end);
        pending.erase(0, end + 1);
        while (!command.empty() && (command[0] == '\n' || command[0] == '\0')) command.erase(0, 1);
        if (command.empty()) continue;
        module_.record_command(command + "\r\n");
        const std::string reply = module_.answer_for(command + "\r\n").text;
        (void)!write(master_, reply.data(), reply.size());
      }
    }
  }

  sim::AtModule& module_;
  int master_ = -1;
  int slave_ = -1;
  std::filesystem::path link_;
  std::mutex lock_;
  std::string heard_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace road_test

#endif
