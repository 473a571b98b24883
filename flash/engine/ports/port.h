// One port per channel behind a table of operations: the system serial port,
// the emulated port (host functions) and, later, WinUSB.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/channel_limit.h"

constexpr size_t kPortNameSize = 260;

struct PortRequest {
  uint8_t channel = 0;
  char name[kPortNameSize] = {0};
  uint32_t baud = 115200;
  uint8_t data_bits = 8;
  uint8_t stop_bits_code = 0;  // one stop bit
  uint8_t parity_code = 2;     // 0 even, 1 mark, 2 none, 3 odd, 4 space
  uint8_t rts = 1;
  uint8_t dtr = 1;
};

typedef void (*PortRxDone)(uint8_t channel, uint32_t count);
typedef void (*PortTxDone)(uint8_t channel, uint32_t count);
// Operating-system errors of a port; the comm layer turns them into texts.
typedef void (*PortErrorCallback)(uint8_t owner, uint32_t error, int line);

// Answers of rx and tx.
enum PortTransferAnswer : uint32_t { PORT_DONE = 0, PORT_PENDING = 1, PORT_FAILED = 2 };

// Transfer status.
enum PortStatus : uint32_t {
  PORT_STATUS_NONE = 0,
  PORT_STATUS_READ_DONE = 1,
  PORT_STATUS_READING = 2,
  PORT_STATUS_READ_FAILED = 3,
  PORT_STATUS_WRITING = 4,
  PORT_STATUS_WRITE_FAILED = 5,
  PORT_STATUS_WRITE_DONE = 0xFFFF,
};

constexpr uint32_t kPortErrorUnknown = 0xFFFF;
constexpr uint32_t kPortErrorNoRecord = 9;

struct PortOps {
  uint8_t (*set_baudrate)(uint8_t channel, uint32_t baud);  // 255 success, 0 failure
  int (*get_line_status)(uint8_t channel, uint8_t status[6]);
  int (*close)(uint8_t channel);
  uint8_t (*set_buffer_size)(uint8_t channel, uint32_t rx_size, uint32_t tx_size);  // 255 success
  uint32_t (*rx_used)(uint8_t channel);
  uint32_t (*rx)(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* count, PortRxDone done);
  uint32_t (*tx)(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* count, PortTxDone done);
  int (*set_rts)(uint8_t channel, int level);
  int (*set_dtr)(uint8_t channel, int level);
  uint8_t (*flush_rx)(uint8_t channel);  // 255 success
  uint8_t (*flush_tx)(uint8_t channel);
  uint32_t (*get_last_error)(uint8_t channel);
  uint32_t (*get_status)(uint8_t channel);
  void (*process_communication)(uint8_t channel);
};

// Technology of a channel.
enum CommTechnology : uint8_t { TECH_PLAIN = 0, TECH_MIPI = 33, TECH_MIPI_SPECIAL = 49, TECH_VEKT2230 = 65 };

struct PortChannelFlags {
  bool winusb = false;
  bool usb_boot = false;
  bool mipi = false;
  uint8_t technology = TECH_PLAIN;
};

// Chooses the back-end for the channel, sets its flags and opens the port;
// null when it cannot be opened.
const PortOps* COMPORT_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error);
PortChannelFlags COMPORT_flags(uint8_t channel);
// A MIPI channel's technology code goes up by one once its port is open
// (0x21 -> 0x22, 0x31 -> 0x32); other channels keep theirs.
void COMPORT_raise_technology(uint8_t channel);
// Only what the name says: the WinUSB and USB-boot flags (no MIPI rules).
PortChannelFlags COMPORT_classify_name(const char* name);

// The port names the channel choice compares (channel 1's and the control port).
void COMPORT_set_control_port_name(const char* name);

// Port error code of an operating-system error number.
uint32_t port_error_code(uint32_t os_error);

// Whether the comm technology text names PCIe / the IAT transport.
bool technology_is_pcie();
bool technology_is_iat();
