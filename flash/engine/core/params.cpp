/*
 * Takes the host's numbered settings and keeps them in one process-wide record that dll_settings
 * hands out by reference. PARAM_set traces the call, empties the status text, lets store check and
 * convert the value for its code, and traces the result. Many codes only write a field; the trace,
 * emulation and folder codes also depend on state or files outside the record. Trace codes are
 * refused until params_set_attached(true), and emulation codes ask the open-channel query before
 * they change anything.
 */
#include "params.h"

#include "FileIO.h"
#include "texts.h"
#include "trace.h"
#include "util_log.h"
#include "util_string_s.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

DllSettings g_settings;
bool g_attached = false;
int (*g_open_channel_query)() = nullptr;

enum : uint16_t { kTraceIdNumber = 4, kTraceIdText = 5, kTraceIdNand = 6 };

constexpr uint32_t kParamTraceFile = 11;
constexpr uint32_t kParamTraceLevel = 12;
constexpr uint32_t kParamNand = 13;
constexpr uint32_t kParamGuid = 36;

uint8_t flag(intptr_t value) { return value != 0 ? 1 : 0; }
const char* text_of(intptr_t value) { return reinterpret_cast<const char*>(value); }

void status_text(char* status, const char* text) {
  if (status != nullptr) util_strncpy_s(status, kStatusTextSize, text, -1);
}

void put_u32(std::string& out, uint32_t value) {
  // Low byte first whatever the machine's byte order: 0x01020304 is written as 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void trace_call(uint32_t code, intptr_t value) {
  if (log_trace_level() == 0) return;
  std::string payload;
  put_u32(payload, code);
  uint16_t id = kTraceIdNumber;
  // A null text falls through to the numeric form and is traced as 0, so no null pointer is read.
  if ((code == kParamTraceFile || code == kParamGuid) && value != 0) {
    id = kTraceIdText;
    payload.append(text_of(value));
    payload += '\0';
  } else if (code == kParamNand && value != 0) {
    id = kTraceIdNand;
    payload.append(text_of(value), 34);
  } else {
    put_u32(payload, static_cast<uint32_t>(value));
  }
  trace_write(TRACE_CALL, id, 0, payload.data(), payload.size());
}

void trace_return(uint32_t code, int result, const char* status) {
  if (log_trace_level() == 0) return;
  // The result takes one byte and the status text follows with its terminator, which is present
  // even when the status is null.
  std::string payload(1, static_cast<char>(result));
  payload.append(status != nullptr ? status : "");
  payload += '\0';
  const uint16_t id = code == kParamTraceFile || code == kParamGuid
                          ? kTraceIdText
                          : (code == kParamNand ? kTraceIdNand : kTraceIdNumber);
  trace_write(TRACE_RETURN, id, 0, payload.data(), payload.size());
}

void raise_transfer_timeout(uint32_t milliseconds) {
  // Part seconds are dropped: 6500 ms gives 6, which leaves the default of 120 alone, while 180000
  // ms raises it to 180. Only params_reset brings the value down again.
  const uint32_t seconds = milliseconds / 1000;
  if (seconds > g_settings.transfer_timeout_s) g_settings.transfer_timeout_s = seconds;
}

// Folder part of a path: everything before the last backslash.
bool make_folder_of(const char* path) {
  const char* last = std::strrchr(path, '\\');
  if (last == nullptr) return true;
  // "C:\logs\a.bin" gives "C:\logs", which is created only when it is not there yet. A bare file
  // name has no folder part and succeeds at once.
  const std::string folder(path, static_cast<size_t>(last - path));
  return folder.empty() || file_io_is_dir(folder.c_str()) || file_io_make_path(folder.c_str());
}

int set_trace_file(const char* path, char* status) {
  if (!g_attached) {
    status_text(status, "DLL attach not called!");
    return 1;
  }
  if (path == nullptr || std::strlen(path) < 2) return 1;
  trace_open(nullptr);  // closes an open file
  // The result is not used, because the open that follows decides whether the path works.
  make_folder_of(path);
  if (!trace_open(path)) {
    // Writing on would go to a closed file: tracing stops instead.
    log_set_trace_level(0);
    return 1;
  }
  // The path is remembered only after it opened, so a failed call leaves the earlier one for
  // set_trace_level to use.
  util_strncpy_s(g_settings.trace_path, sizeof(g_settings.trace_path), path, -1);
  return 0;
}

int set_trace_level(intptr_t value, char* status) {
  if (!g_attached) {
    status_text(status, "DLL attach not called!");
    return 1;
  }
  // Only the low byte counts: 0x100 becomes level 0 and closes the trace.
  const uint8_t level = static_cast<uint8_t>(value & 0xFF);
  if (level == 0) {
    trace_close();
    return 0;
  }
  if (g_settings.trace_path[0] == '\0') {
    util_strcpy_s(g_settings.trace_path, sizeof(g_settings.trace_path), kTraceDefaultName);
  }
  // The level is raised only once a file is open; a failed open leaves it as it was.
  if (!trace_is_open() && !trace_open(g_settings.trace_path)) return 1;
  log_set_trace_level(level);
  return 0;
}

int refuse_while_open(char* status) {
  // Without a query installed, no channel counts as open and the settings are accepted.
  const int channel = g_open_channel_query != nullptr ? g_open_channel_query() : 0;
  if (channel == 0) return 0;
  status_text(status, text_format(TEXT_TABLE_LAYER, 75, channel));
  return 1;
}

int copy_text(char* out, size_t size, intptr_t value) {
  const char* text = text_of(value);
  // A null text empties the field, and a long one is cut to leave room for the terminator.
  util_strncpy_s(out, size, text != nullptr ? text : "", static_cast<long>(size - 1));
  return 0;
}

int store(uint32_t code, intptr_t value, char* status) {
  DllSettings& s = g_settings;
  // Holds the low 32 bits only, so the pointer codes must use value, which keeps the full width of
  // a 64-bit address.
  const uint32_t number = static_cast<uint32_t>(value);
  switch (code) {
    case 0: s.completion_mode = value != 0 ? 2 : 1; return 0;
    // A 0 is stored as it is, for boot_timeout_disabled to find, and cannot raise the transfer
    // time-out.
    case 1: s.boot_timeout_ms = number; raise_transfer_timeout(number); return 0;
    case 2: s.comm_timeout_ms = number; raise_transfer_timeout(number); return 0;
    case 3: s.pre_erase = flag(value); return 0;
    case 4: s.coded_texts = flag(value); text_set_coded(s.coded_texts != 0); return 0;
    case 5: s.skip_empty_blocks = flag(value); return 0;
    case 6: s.fast_checksum = flag(value); return 0;
    case 7: s.worker_sleep = flag(value); return 0;
    case 8:
      if (number > 4) return 1;
      // 4 is taken as another form of 3; anything above 4 has already been refused.
      s.erase_level = number == 4 ? 3 : number;
      return 0;
    case 9: s.erase_total_length = flag(value); return 0;
    case 10: s.reserved_10 = flag(value); return 0;
    case kParamTraceFile: return set_trace_file(text_of(value), status);
    case kParamTraceLevel: return set_trace_level(value, status);
    case kParamNand: {
      // Only the text's real length is copied, never bytes past its end.
      const char* text = text_of(value);
      std::memset(s.nand_control, 0, sizeof(s.nand_control));
      if (text != nullptr) {
        std::memcpy(s.nand_control, text, util_strnlen_s_op(text, sizeof(s.nand_control), true, nullptr));
      }
      // Tells a null text, which clears the setting, from an empty one, which leaves the same zero
      // bytes but counts as set.
      s.nand_control_set = text != nullptr;
      return 0;
    }
    case 14: s.nand_upload_plain = flag(value); return 0;
    case 15: s.nand_upload_header = flag(value); return 0;
    case 16: s.strict_port_open = flag(value); return 0;
    case 17: s.capability_11 = flag(value); return 0;
    case 18: s.check_gpuk_certificate = flag(value); return 0;
    case 19: s.reserved_19 = flag(value); return 0;
    case 21:
    case 22:
    case 23:
    case 24:
      if (refuse_while_open(status) != 0) return 1;
      if (code == 21) s.emu_tx = reinterpret_cast<EmuTxCallback>(value);
      if (code == 22) s.emu_rx = reinterpret_cast<EmuRxCallback>(value);
      if (code == 23) s.emu_rx_avail = reinterpret_cast<EmuRxAvailCallback>(value);
      if (code == 24) {
        // Switching emulation on needs codes 21 to 23 stored first. A value of 0 skips this check.
        if (value != 0 && (s.emu_tx == nullptr || s.emu_rx == nullptr || s.emu_rx_avail == nullptr)) {
          status_text(status, text_format(TEXT_TABLE_LAYER, 88));
          return 1;
        }
        s.emulation = flag(value);
      }
      return 0;
    case 25: s.erase_only_regions = flag(value); return 0;
    case 26: s.force_mipi = flag(value); return 0;
    case 27: s.fast_boot_baud = flag(value); return 0;
    case 28:
    case 29:
    case 30:
    // Codes 28 to 31 share one field as modes 1 to 4, so the last call wins, and a 0 on any of the
    // four clears whichever mode was set.
    case 31: s.reserved_mode = value != 0 ? static_cast<uint8_t>(code - 27) : 0; return 0;
    case 32: s.special_option = flag(value); return 0;
    case 33: s.boot_speed_up = flag(value); return 0;
    case 34: s.emulated_raw_data = flag(value); return 0;
    case 35:
      if (number > 1) return 1;
      s.alternate_boot_start = number;
      return 0;
    case kParamGuid: {
      const char* text = text_of(value);
      // Parsing goes into a local so that a refused text leaves the stored GUID untouched.
      Guid guid{};
      if (text == nullptr || !parse_guid(text, guid)) {
        // The text is quoted whole; the status text is cut as every one is.
        const std::string message = std::string("String is not GUID: '") + (text != nullptr ? text : "") + "'";
        status_text(status, message.c_str());
        return 1;
      }
      s.winusb_interface_guid = guid;
      return 0;
    }
    case 37: s.usb_sync_limit = static_cast<uint8_t>(number & 0xFF); return 0;
    case 38: return copy_text(s.temp_subfolder, sizeof(s.temp_subfolder), value);
    case 39: return copy_text(s.comm_technology, sizeof(s.comm_technology), value);
    case 40:
      copy_text(s.core_dump_path, sizeof(s.core_dump_path), value);
      // An empty path clears the setting and needs no folder.
      if (s.core_dump_path[0] != '\0' && !file_io_is_dir(s.core_dump_path) &&
          !file_io_make_path(s.core_dump_path)) {
        status_text(status, "Failed to set core dump path");
        return 1;
      }
      return 0;
    case 41:
      if (number > 2) {
        status_text(status, "Invalid coredump mode value");
        return 1;
      }
      s.core_dump_mode = number;
      return 0;
    case 42: s.tx_size_override = number; return 0;
    case 43: s.tx_packet_delay_ms = number; return 0;
    case 44: s.reset_delay_ms = number; return 0;
    case 45: s.erase_only_code = flag(value); return 0;
    case 46: {
      const char* text = text_of(value);
      // A path of 260 characters or more would not fit with its terminator. It is dropped rather
      // than cut, the old folder stays, and the host still gets 0.
      if (text == nullptr || std::strlen(text) >= sizeof(s.temp_base_folder)) return 0;  // ignored
      util_strcpy_s(s.temp_base_folder, sizeof(s.temp_base_folder), text);
      return 0;
    }
    default: return 1;
  }
}

}  // namespace

DllSettings& dll_settings() { return g_settings; }

void params_reset() {
  // The emulation functions and the trace path are cleared too, while the attached mark and the
  // channel query lie outside the record and stay. The text layer holds its own coded flag, which
  // must be reset along with the field.
  g_settings = DllSettings{};
  text_set_coded(false);
}

void params_set_attached(bool attached) { g_attached = attached; }
void params_set_open_channel_query(int (*query)()) { g_open_channel_query = query; }

int PARAM_set(uint32_t code, intptr_t value, char* status) {
  trace_call(code, value);
  // Emptied before store runs, so a code that sets no message does not leave the caller with an
  // old one.
  if (status != nullptr) status[0] = '\0';
  // Codes from 47 up are refused here; gaps below that, such as 20, reach the default case of
  // store.
  const int result = code < kParamCount ? store(code, value, status) : 1;
  trace_return(code, result, status);
  return result;
}

bool parse_guid(const char* text, Guid& out) {
  unsigned int d1 = 0, d2 = 0, d3 = 0, b[8] = {0};
  char tail = 0;
  const int fields = std::sscanf(text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}%c", &d1, &d2, &d3, &b[0],
                                 &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail);
  // Eleven fields mean that tail caught nothing after the closing brace. Since sscanf also returns
  // 11 when that brace is missing, and accepts fields with fewer digits, the length must be 38 as
  // well: 32 digits, 4 dashes and 2 braces.
  if (fields != 11 || std::strlen(text) != 38) return false;
  out.data1 = d1;
  out.data2 = static_cast<uint16_t>(d2);
  out.data3 = static_cast<uint16_t>(d3);
  for (int i = 0; i < 8; ++i) out.data4[i] = static_cast<uint8_t>(b[i]);
  return true;
}
