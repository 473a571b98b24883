/*
 * Chooses which back-end serves a channel's port, judging by the port name and the settings, and
 * records the resulting flags per channel before handing the open on. The choice also depends on
 * two remembered names, that of channel 1's port and that of the control port, so the control name
 * has to be set and channel 1 opened before an open that relies on them. Callers then work through
 * the returned operation table, while the flags stay readable here. The remaining functions
 * translate system error numbers and test the configured technology text.
 */
#include "comport.h"

#include "core/params.h"
#include "port_emulated.h"
#include "port_system.h"
#include "port_winusb.h"
#include "util_log.h"
#include "util_string_s.h"

#include <cctype>
#include <cstring>

namespace {

constexpr int kLogModule = 7;

// Indexed directly by channel number from 1 to kMaxChannel, hence the extra element; index 0 is
// not used.
PortChannelFlags g_flags[kMaxChannel + 1];
char g_channel1_name[kPortNameSize];
char g_control_name[kPortNameSize];

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Linux serial devices are COM ports too; everything else without "COM" or
// "MBIM" in its name is a USB boot port.
bool is_serial_name(const char* name) {
  return contains(name, "COM") || contains(name, "MBIM") || starts_with(name, "/dev/tty") ||
         starts_with(name, "/dev/pts/");
}

}  // namespace

// "COM3" gives no flag, "1" and "/dev/bus/usb/001" give both WinUSB and USB boot, and a name such
// as "modem" gives USB boot alone. The digit test comes first, so "1COM" still counts as WinUSB.
PortChannelFlags COMPORT_classify_name(const char* name) {
  PortChannelFlags flags;
  if (name == nullptr) return flags;
  if (std::isdigit(static_cast<unsigned char>(name[0])) || starts_with(name, "/dev/bus/usb")) {
    flags.winusb = true;
    flags.usb_boot = true;
  } else {
    flags.usb_boot = !is_serial_name(name);
  }
  return flags;
}

const PortOps* COMPORT_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error) {
  if (channel < 1 || channel > kMaxChannel) return nullptr;
  const DllSettings& settings = dll_settings();
  PortChannelFlags flags = COMPORT_classify_name(request.name);
  // Kept beyond this call because opens of the other channels compare it too; only an open of
  // channel 1 replaces it.
  if (channel == 1) util_strncpy_s(g_channel1_name, sizeof(g_channel1_name), request.name, -1);

  // Has to stand before the general force_mipi case, which would otherwise catch these channels as
  // well. The technology depends on this channel's own name, so of two channels opened under the
  // same settings one can be TECH_VEKT2230 and the other TECH_PLAIN.
  if (settings.force_mipi && contains(g_channel1_name, "MFD") && contains(g_control_name, "Vekt")) {
    log_message(kLogModule, 1, "%s:%d: Add support for Vekt2230 /dev/ttyVEKT0\n", __func__, __LINE__);
    flags.mipi = false;
    flags.usb_boot = false;
    flags.technology = contains(request.name, "Vekt") ? TECH_VEKT2230 : TECH_PLAIN;
  } else if (settings.force_mipi || contains(request.name, "hsi")) {
    flags.mipi = true;
    flags.usb_boot = false;
    if (settings.force_mipi) {
      flags.technology = TECH_MIPI_SPECIAL;
      log_message(kLogModule, 1, "%s:%d:  *** Special MIPI treatment ***\n", __func__, __LINE__);
    } else {
      flags.technology = TECH_MIPI;
      log_message(kLogModule, 1, "%s:%d:  *** MIPI pre-open ***\n", __func__, __LINE__);
    }
  }
  // Stored before the back-end is tried, so the flags describe the latest attempt even when the
  // open returns null.
  g_flags[channel] = flags;

  PortRequest copy = request;
  copy.channel = channel;
  // Emulation outranks the name: even a WinUSB name goes to the host functions, though its flags
  // stay as classified.
  if (settings.emulation) return EMU_open(channel, copy, on_error);
  if (flags.winusb) {
    // "1-2.4" style names (a bus path) stand for the first device.
    if (std::strlen(copy.name) > 2 && copy.name[1] == '-') util_strncpy_s(copy.name, sizeof(copy.name), "1", -1);
    return GenericUSB_open(channel, copy, on_error);
  }
  return SYSPORT_open(channel, copy, on_error);
}

PortChannelFlags COMPORT_flags(uint8_t channel) {
  return channel >= 1 && channel <= kMaxChannel ? g_flags[channel] : PortChannelFlags{};
}

// Each call adds one, so it belongs once after each open; COMPORT_open sets the code back to its
// base value.
void COMPORT_raise_technology(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel || !g_flags[channel].mipi) return;
  ++g_flags[channel].technology;
}

void COMPORT_set_control_port_name(const char* name) {
  util_strncpy_s(g_control_name, sizeof(g_control_name), name != nullptr ? name : "", -1);
}

// Code 0 is a real answer, given for system error 16, so it must not be read as "not found". A
// number without a row gives kPortErrorUnknown.
uint32_t port_error_code(uint32_t os_error) {
  struct Row {
    uint32_t os_error;
    uint32_t code;
  };
  static const Row kRows[] = {{16, 0},   {8, 1},     {1024, 2},  {0x8000, 3}, {2, 4},     {1, 5},    {4, 6},
                              {256, 7},  {6, 8},     {5, 9},     {21, 10},    {85, 11},   {110, 12}, {170, 13},
                              {183, 14}, {1117, 15}, {1118, 16}, {1120, 17},  {1121, 18}, {1248, 19}};
  for (const Row& row : kRows) {
    if (row.os_error == os_error) return row.code;
  }
  return kPortErrorUnknown;
}

bool technology_is_pcie() { return contains(dll_settings().comm_technology, "PCIE"); }
bool technology_is_iat() {
  const char* technology = dll_settings().comm_technology;
  return contains(technology, "IAT") || contains(technology, "iat");
}
