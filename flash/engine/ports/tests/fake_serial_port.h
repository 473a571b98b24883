// A serial device for the system port back-end, scripted by the test: what
// the module sends, whether writes finish at once, operating-system errors
// on reads or writes, and a device that vanishes after some bytes.
#pragma once

#include "platform/serial_port.h"
#include "ports/port_system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace k270test {

struct FakeSerialScript {
  std::string incoming;           // bytes waiting to be read
  std::string written;            // what the engine wrote
  std::string reply_on_write;     // arrives the moment a write is made
  bool writes_pending = false;    // writes finish at the next poll
  int full_writes = 0;            // writes that take nothing (a full buffer) first
  uint32_t read_error = 0;        // reads fail with this system error
  uint32_t write_error = 0;       // writes fail with this system error
  size_t vanish_after = SIZE_MAX; // bytes read before the device is gone
  uint32_t vanish_error = 1117;   // the error a vanished device reports
  size_t purged_bytes = 0;
};

class FakeSerialPort final : public platform::SerialPort {
 public:
  static FakeSerialScript& script() {
    static FakeSerialScript instance;
    return instance;
  }
  static std::unique_ptr<platform::SerialPort> open(const char*, uint32_t&) {
    return std::make_unique<FakeSerialPort>();
  }
  // Installs the fake for every port opened until the guard ends.
  struct Installed {
    Installed() {
      script() = FakeSerialScript{};
      SYSPORT_set_opener(open);
    }
    ~Installed() { SYSPORT_set_opener(nullptr); }
  };

  bool properties(platform::SerialProperties& out) override {
    out = platform::SerialProperties{};
    out.max_rx_queue = out.max_tx_queue = 0x8000;
    out.can_set_line = out.can_set_baud = out.interval_timeouts = out.handshaking = true;
    return true;
  }
  bool setup_queues(uint32_t, uint32_t) override { return true; }
  bool set_nonblocking_timeouts() override { return true; }
  bool clear_errors(uint32_t& flags) override {
    flags = 0;
    return true;
  }
  bool purge(bool rx, bool) override {
    if (rx) {
      script().purged_bytes += script().incoming.size();
      script().incoming.clear();
    }
    return true;
  }
  bool apply_line(const platform::SerialLine&) override { return true; }
  bool set_baudrate(uint32_t) override { return true; }
  bool set_rts(bool) override { return true; }
  bool set_dtr(bool) override { return true; }
  bool line_status(uint8_t status[6]) override {
    std::memset(status, 0, 6);
    return true;
  }
  uint32_t refused_line_requests() const override { return 0; }
  // A vanishing device still claims its bytes; reading them fails.
  uint32_t rx_waiting() override { return static_cast<uint32_t>(script().incoming.size()); }
  platform::SerialIo start_read(void* buffer, size_t size, size_t& count) override {
    FakeSerialScript& s = script();
    count = 0;
    if (s.read_error != 0) return fail(s.read_error);
    if (read_ >= s.vanish_after) return fail(s.vanish_error);
    count = std::min({size, s.incoming.size(), s.vanish_after - read_});
    std::memcpy(buffer, s.incoming.data(), count);
    s.incoming.erase(0, count);
    read_ += count;
    return platform::SerialIo::done;
  }
  platform::SerialIo poll_read(size_t& count) override {
    count = 0;
    return platform::SerialIo::pending;
  }
  platform::SerialIo start_write(const void* data, size_t size, size_t& count) override {
    FakeSerialScript& s = script();
    count = 0;
    if (s.write_error != 0) return fail(s.write_error);
    if (s.full_writes > 0) {
      --s.full_writes;
      return platform::SerialIo::done;
    }
    s.written.append(static_cast<const char*>(data), size);
    s.incoming += s.reply_on_write;
    if (s.writes_pending) {
      pending_write_ = size;
      return platform::SerialIo::pending;
    }
    count = size;
    return platform::SerialIo::done;
  }
  platform::SerialIo poll_write(size_t& count) override {
    count = pending_write_;
    pending_write_ = 0;
    return platform::SerialIo::done;
  }
  // The blocking transfers belong to the device tools, not to the engine.
  size_t write_within(const void*, size_t, uint32_t) override { return 0; }
  size_t read_within(void*, size_t, uint32_t) override { return 0; }
  const wchar_t* apply_tool_line(uint32_t) override { return nullptr; }
  uint32_t last_error() const override { return last_error_; }
  intptr_t native_handle() const override { return 1; }
  bool close() override { return true; }

 private:
  platform::SerialIo fail(uint32_t error) {
    last_error_ = error;
    return platform::SerialIo::failed;
  }
  size_t read_ = 0;
  size_t pending_write_ = 0;
  uint32_t last_error_ = 0;
};

}  // namespace k270test
