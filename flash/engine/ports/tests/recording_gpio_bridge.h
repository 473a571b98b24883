// A GPIO bridge that records every open and request; the register read
// answers a stored value, and an open or a request can be made to fail.
#pragma once

#include "ports/gpio_reset.h"

#include <cstdint>
#include <string>
#include <vector>

namespace k270test {

struct GpioRequest {
  intptr_t handle;
  uint32_t code;
  std::vector<uint8_t> in;
};

// Records every request; the register read answers a stored value.
class RecordingBridge final : public GpioBridge {
 public:
  intptr_t open(const char* name, uint32_t& error) override {
    opened.emplace_back(name != nullptr ? name : "");
    if (fail_open) {
      error = 2;
      return -1;
    }
    return 900 + static_cast<intptr_t>(opened.size());
  }
  void close(intptr_t handle) override { closed.push_back(handle); }
  bool control(intptr_t handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size) override {
    const auto* bytes = static_cast<const uint8_t*>(in);
    requests.push_back({handle, code, std::vector<uint8_t>(bytes, bytes + in_size)});
    if (code == kGpioReadRegister && out_size >= 2) {
      auto* answer = static_cast<uint8_t*>(out);
      answer[0] = static_cast<uint8_t>(register_value);
      answer[1] = static_cast<uint8_t>(register_value >> 8);
    }
    return requests.size() != fail_at;
  }
  std::vector<std::string> opened;
  std::vector<intptr_t> closed;
  std::vector<GpioRequest> requests;
  uint16_t register_value = 0;
  size_t fail_at = 0;  // 1-based request number that fails
  bool fail_open = false;
};

}  // namespace k270test
