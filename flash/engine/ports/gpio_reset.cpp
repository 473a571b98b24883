/*
 * Drives the pins of a USB-serial bridge to hold a board in reset and let it go again. A reset
 * starts with COMPORT_init_prolific_board_reset, which sets the chosen pins and keeps the handle
 * and pin word. The callback then drives the same pins to the opposite levels, and the stop
 * function closes what was opened and forgets the settings. Settings made for channel 0 wait in a
 * shared slot until the callback or the stop names a real channel. Device requests go through one
 * replaceable bridge, which has to stay the same from the open of a handle to its close.
 */
#include "gpio_reset.h"
#include "byte_order.h"

#include "core/trace.h"
#include "platform/device_control.h"
#include "port.h"
#include "port_system.h"
#include "util_log.h"

namespace {

constexpr int kLogModule = 7;

class SystemGpioBridge final : public GpioBridge {
 public:
  intptr_t open(const char* name, uint32_t& error) override { return platform::open_device(name, error); }
  void close(intptr_t handle) override { platform::close_device(handle); }
  bool control(intptr_t handle, uint32_t code, const void* in, uint32_t in_size, void* out,
               uint32_t out_size) override {
    uint32_t returned = 0;
    return platform::device_io_control(handle, code, in, in_size, out, out_size, returned);
  }
};

struct ResetSettings {
  intptr_t handle = 0;
  // Marks who owns the handle: true when it was opened for the reset and must be closed by the
  // stop, false when it is borrowed from the channel's port.
  bool opened_here = false;
  uint32_t pin_word = 0;
  bool set = false;
};

SystemGpioBridge g_system_bridge;
GpioBridge* g_bridge = &g_system_bridge;
intptr_t (*g_handle_lookup)(uint8_t) = SYSPORT_handle;
ResetSettings g_reset[kMaxChannel + 1];  // [0] is the pending set

// With pin word 0x00010003, pins 0 and 1 are selected and their held levels are 1 and 0. Holding
// in reset therefore sets 1 and 0, and releasing sets 0 and 1. Pins 2 and 3 are not touched.
void drive_pins(intptr_t handle, uint32_t pin_word, bool reset_level) {
  for (int pin = 0; pin < 4; ++pin) {
    if ((pin_word & (1u << pin)) == 0) continue;
    const uint8_t held = (pin_word >> (16 + pin)) & 1u;
    const uint8_t level = reset_level ? held : static_cast<uint8_t>(held ^ 1u);
    log_message(kLogModule, 2, "%s:%d: Set gpio %d\n", __func__, __LINE__, pin);
    gpio_set_pin(handle, pin, level);
  }
}

// Moves the pending settings to the channel that turned up. Slot 0 is emptied because the handle
// now belongs to the channel; left there, it could be handed to a second channel and closed twice.
void take_over_pending(uint8_t channel) {
  if (!g_reset[0].set || channel == 0) return;
  g_reset[channel] = g_reset[0];
  g_reset[0] = ResetSettings{};
}

}  // namespace

GpioBridge* set_gpio_bridge(GpioBridge* bridge) {
  GpioBridge* previous = g_bridge;
  g_bridge = bridge != nullptr ? bridge : &g_system_bridge;
  return previous;
}

void set_gpio_port_handle_lookup(intptr_t (*lookup)(uint8_t channel)) {
  g_handle_lookup = lookup != nullptr ? lookup : SYSPORT_handle;
}

// Pins 0 and 1 each have their own requests and must be enabled before their level is sent. Pins 2
// and 3 share one register, so their level is changed by reading it, altering one bit and writing
// it back.
int gpio_set_pin(intptr_t handle, int pin, uint8_t level) {
  if (pin < 0 || pin > 3) return 50;
  if (pin <= 1) {
    const uint8_t enable = 1;
    if (!g_bridge->control(handle, pin == 0 ? kGpioEnablePin0 : kGpioEnablePin1, &enable, 1, nullptr, 0)) return 1;
    return g_bridge->control(handle, pin == 0 ? kGpioValuePin0 : kGpioValuePin1, &level, 1, nullptr, 0) ? 0 : 1;
  }
  uint8_t query[4] = {141, 0, 0, 0};
  uint8_t answer[4] = {0, 0, 0, 0};
  if (!g_bridge->control(handle, kGpioReadRegister, query, 4, answer, 4)) return 1;
  uint16_t value = read_le16(answer);
  // Only the pin's own bit may change, or the other pin would switch with it. If the register
  // reads 3 and pin 3 goes to 0, the mask is 2 and the value written is 1.
  const uint16_t mask = pin == 2 ? 1 : 2;
  value = level != 0 ? static_cast<uint16_t>(value | mask) : static_cast<uint16_t>(value & ~mask);
  uint8_t write[4] = {13, 0, 0, 0};
  // The register value arrives in the first two bytes of the answer but goes out in the last two
  // bytes of the request, low byte first.
  write_le16(write + 2, value);
  return g_bridge->control(handle, kGpioWriteRegister, write, 4, nullptr, 0) ? 0 : 1;
}

// Works on the channel's own open port, not on a handle kept for the reset, and passes the byte on
// as it is without reducing it to 0 or 1.
bool COMPORT_send_gpio_value(uint8_t channel, uint8_t value) {
  if (channel < 1 || channel > kMaxChannel) return false;
  const intptr_t handle = g_handle_lookup(channel);
  if (handle == 0) return false;
  const uint8_t enable = 1;
  if (!g_bridge->control(handle, kGpioEnablePin0, &enable, 1, nullptr, 0)) return false;
  return g_bridge->control(handle, kGpioValuePin0, &value, 1, nullptr, 0);
}

int PARAM_set_gpio(uint32_t value, uint8_t channel) {
  constexpr uint16_t kTraceIdGpio = 7;
  constexpr uint32_t kParamGpio = 20;
  if (log_trace_level() != 0) {
    uint8_t payload[12];
    write_le32(payload, kParamGpio);
    write_le32(payload + 4, value);
    write_le32(payload + 8, channel);
    trace_write(TRACE_CALL, kTraceIdGpio, channel, payload, sizeof(payload));
  }
  // Only the low byte counts, so 0x101 sends 1. Success turns from true into 0 here, and that is
  // also the value traced.
  const int result = COMPORT_send_gpio_value(channel, static_cast<uint8_t>(value & 0xFF)) ? 0 : 1;
  if (log_trace_level() != 0) {
    const char payload[2] = {static_cast<char>(result), '\0'};
    trace_write(TRACE_RETURN, kTraceIdGpio, channel, payload, sizeof(payload));
  }
  return result;
}

// Channel 0 means the channel is not known yet, so the bridge is opened by name and kept as
// pending. A real channel needs its own port open first, even when a separate bridge port is
// named.
bool COMPORT_init_prolific_board_reset(uint8_t channel, const char* port_name, uint32_t pin_word) {
  if (channel > kMaxChannel) return true;
  ResetSettings settings;
  settings.pin_word = pin_word;
  settings.set = true;
  if (channel == 0) {
    log_message(kLogModule, 1, "%s:%d: COMM open channel 0\n", __func__, __LINE__);
    uint32_t error = 0;
    settings.handle = g_bridge->open(port_name, error);
    if (settings.handle == -1) return error == 0;
    settings.opened_here = true;
  } else {
    const intptr_t own = g_handle_lookup(channel);
    if (own == 0) return false;
    log_message(kLogModule, 1, "%s:%d: Open prolific port %s\n", __func__, __LINE__,
                port_name != nullptr ? port_name : "");
    if (port_name != nullptr && *port_name != '\0') {
      uint32_t error = 0;
      settings.handle = g_bridge->open(port_name, error);
      if (settings.handle == -1) return false;
      settings.opened_here = true;
    } else {
      // Without a name the channel's own port doubles as the bridge. opened_here stays false, so
      // that stopping the reset does not close a port that is still in use.
      settings.handle = own;
    }
  }
  // Kept for the callback, which needs the same handle and pin word to reverse the levels.
  g_reset[channel] = settings;
  drive_pins(settings.handle, pin_word, true);
  return true;
}

void COMPORT_prolific_port_reset_cb(uint8_t channel) {
  if (channel > kMaxChannel) return;
  take_over_pending(channel);
  log_message(kLogModule, 1, "%s:%d: Prolific callback\n", __func__, __LINE__);
  const ResetSettings& settings = g_reset[channel];
  // Releasing leaves the settings and the handle in place; they go only with the stop.
  if (settings.set) drive_pins(settings.handle, settings.pin_word, false);
}

bool COMPORT_stop_prolific_board_reset(uint8_t channel) {
  if (channel > kMaxChannel) return true;
  take_over_pending(channel);
  ResetSettings& settings = g_reset[channel];
  if (settings.opened_here) {
    log_message(kLogModule, 1, "%s:%d: Close prolific port \n", __func__, __LINE__);
    g_bridge->close(settings.handle);
  }
  // Clearing the slot makes a second stop harmless, as opened_here is then false and nothing is
  // closed again.
  settings = ResetSettings{};
  return true;
}
