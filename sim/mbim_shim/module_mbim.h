// The simulated module as an MBIM device: its entries in the device listing
// (the MBIM device in normal mode, the flash COM port in flash mode), its one
// MBIM interface, and the flash-mode request that switches between them.
//
// Settings come from the environment, since the stand-in library runs inside
// the program under test:
//   K270_SIM_MBIM_RECORD      file that gets a line per request
//   K270_SIM_MBIM_FAULT       "enum_fails", "no_switch"
//   K270_SIM_FLASH_PORT_DELAY_MS  time until the flash port shows (default 1000; 0 at once)
//   K270_SIM_FLASH_PORT_NAME  the flash port's COM name (default COM7)
#pragma once

#include <cstdint>
#include <string>

namespace sim {

// The module's MBIM interface, as the listing of interfaces names it.
constexpr char kModuleInterfaceGuid[] = "{6B7E2C41-95D3-4F0A-8C1E-2D4B6A8F0C13}";
// Device paths the module shows, lower case as Windows reports them.
constexpr char kMbimDevicePath[] =
    "\\\\?\\usb#vid_8087&pid_0ac9#5&1c2d3e4f&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr char kFlashPortPath[] =
    "\\\\?\\usb#vid_8087&pid_0acc&mi_00#6&2a1b3c4d&0&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

// Puts the module in the listing as an MBIM device (normal mode).
bool publish_mbim_device();
bool mbim_device_present();
// Takes the module's entries (both modes) out of the listing.
void withdraw_module_devices();
// Shows the flash port (flash mode) under port_name.
bool publish_flash_port(const std::string& port_name);

// What EnumInterface answers: false when the listing fails (fault
// "enum_fails"); count is 1 with the module's interface while the MBIM
// device is present, else 0.
bool list_interfaces(uint32_t& count, std::string& first_guid);

// One device-service command from the host. Every request is recorded; the
// flash-mode request to the module's interface drops the MBIM device and
// shows the flash port after the set delay. True when the module took it.
bool device_service_command(const std::string& interface_guid, const std::string& service_guid, uint32_t command_id,
                            const uint8_t* data, uint32_t length);

}  // namespace sim
