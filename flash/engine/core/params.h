// The library-wide parameters that the host sets by number.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kStatusTextSize = 500;
constexpr int kParamCount = 47;

// Forms of the emulated port's host functions.
typedef void (*EmuTxCallback)(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written);
typedef void (*EmuRxCallback)(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read);
typedef uint32_t (*EmuRxAvailCallback)(uint8_t channel);

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

struct DllSettings {
  uint32_t completion_mode = 2;
  uint32_t boot_timeout_ms = 10000;
  uint32_t comm_timeout_ms = 6000;
  uint8_t pre_erase = 0;
  uint8_t coded_texts = 0;
  uint8_t skip_empty_blocks = 0;
  uint8_t fast_checksum = 1;
  uint8_t worker_sleep = 0;
  uint32_t erase_level = 0;
  uint8_t erase_total_length = 0;
  uint8_t reserved_10 = 0;
  char trace_path[260] = {0};
  uint8_t nand_control[34] = {0};
  bool nand_control_set = false;
  uint8_t nand_upload_plain = 0;
  uint8_t nand_upload_header = 0;
  uint8_t strict_port_open = 0;
  uint8_t capability_11 = 0;
  uint8_t check_gpuk_certificate = 1;
  uint8_t reserved_19 = 0;
  EmuTxCallback emu_tx = nullptr;
  EmuRxCallback emu_rx = nullptr;
  EmuRxAvailCallback emu_rx_avail = nullptr;
  uint8_t emulation = 0;
  uint8_t erase_only_regions = 1;
  uint8_t force_mipi = 0;
  uint8_t fast_boot_baud = 0;
  uint8_t reserved_mode = 0;
  uint8_t special_option = 0;
  uint8_t boot_speed_up = 0;
  uint8_t emulated_raw_data = 0;
  uint32_t alternate_boot_start = 0;
  Guid winusb_interface_guid = {0x88BAE032, 0x5A81, 0x49F0, {0xBC, 0x3D, 0xA4, 0xFF, 0x13, 0x82, 0x16, 0xD6}};
  uint8_t usb_sync_limit = 0;
  char temp_subfolder[129] = {0};
  char comm_technology[129] = {0};
  char core_dump_path[261] = {0};
  uint32_t core_dump_mode = 0;
  uint32_t tx_size_override = 512;
  uint32_t tx_packet_delay_ms = 0;
  uint32_t reset_delay_ms = 20;
  uint8_t erase_only_code = 0;
  char temp_base_folder[260] = {0};
  // The comm layer's overall transfer time-out in seconds; parameters 1 and
  // 2 only ever raise it.
  uint32_t transfer_timeout_s = 120;
};

DllSettings& dll_settings();
// Library parameter 1 of 0 means no boot time-out, for the boot sequence and
// the handler's wait for a USB boot port alike.
inline bool boot_timeout_disabled() { return dll_settings().boot_timeout_ms == 0; }
// Back to the values at load.
void params_reset();

// Whether the library start-up has run (trace parameters need it).
void params_set_attached(bool attached);

// The first channel the handlers hold open, 0 when none; emulation settings
// are refused while one is open.
void params_set_open_channel_query(int (*query)());

// Stores one parameter. value carries a number, a text pointer or a function
// pointer. Code 20 is no stored setting but a port action (PARAM_set_gpio,
// which the export routes to). 0 taken, 1 refused.
int PARAM_set(uint32_t code, intptr_t value, char* status);

// "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}".
bool parse_guid(const char* text, Guid& out);
