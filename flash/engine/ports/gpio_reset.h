// GPIO pins of a Prolific USB-serial bridge wired to the module's reset and
// boot lines: hold the target in reset, release it when the boot starts.
#pragma once

#include <cstdint>

// The device I/O control requests a bridge understands; the system one by
// default, a recording fake in tests.
class GpioBridge {
 public:
  virtual ~GpioBridge() = default;
  // A handle of the named port; -1 and error set on failure.
  virtual intptr_t open(const char* name, uint32_t& error) = 0;
  virtual void close(intptr_t handle) = 0;
  virtual bool control(intptr_t handle, uint32_t code, const void* in, uint32_t in_size, void* out,
                       uint32_t out_size) = 0;
};

// Installs a bridge (null restores the system one); returns the previous.
GpioBridge* set_gpio_bridge(GpioBridge* bridge);

// Handle of a channel's open system port, 0 when none (replaceable in tests).
void set_gpio_port_handle_lookup(intptr_t (*lookup)(uint8_t channel));

enum : uint32_t {
  kGpioEnablePin0 = 0x222050,
  kGpioEnablePin1 = 0x222054,
  kGpioValuePin0 = 0x222058,
  kGpioValuePin1 = 0x22205C,
  kGpioReadRegister = 0x222098,
  kGpioWriteRegister = 0x22200C,
};

// 0 done, 50 for a pin above 3, 1 when a request failed.
int gpio_set_pin(intptr_t handle, int pin, uint8_t level);

// Parameter 20: the value's low byte to the pins of the channel's open port.
bool COMPORT_send_gpio_value(uint8_t channel, uint8_t value);
// The same with its own trace records, as the export's parameter 20 (whose
// status argument carries the channel number): 0 sent, 1 failed.
int PARAM_set_gpio(uint32_t value, uint8_t channel);
// Bits 0-3 select pins 0-3, bits 16-19 their levels while held in reset.
bool COMPORT_init_prolific_board_reset(uint8_t channel, const char* port_name, uint32_t pin_word);
void COMPORT_prolific_port_reset_cb(uint8_t channel);
bool COMPORT_stop_prolific_board_reset(uint8_t channel);
