// The WinUSB port: synchronous bulk transfers on a USB device's CDC data
// interface through winusb.dll. Channel n uses the n-th present device of the
// WinUSB interface class. Windows only; elsewhere the open fails with a text.
#pragma once

#include "port.h"

#include <cstdint>
#include <string>

const PortOps* GenericUSB_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error);
// Closes every device (library unload).
void GenericUSB_close_all();
// Closes the channel's device when one is open; the library's unload hook.
void GenericUSB_close_device(uint8_t channel);

// Port error code of the error the device map keeps.
uint32_t GenericUSB_error_code(int32_t stored);

// The interface class text ("{88BAE032-...}") of a GUID's fields.
std::string GenericUSB_guid_text(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t data4[8]);

// Pipe time-out set on every pipe at open; each transfer attempt waits this
// long at most.
constexpr uint32_t kWinUsbPipeTimeoutMs = 3000;

#ifdef _WIN32
#include <windows.h>
// How a device path becomes a file handle: CreateFile by default; a test
// hands in its own (null restores the default). INVALID_HANDLE_VALUE and the
// thread's last error on failure.
typedef HANDLE (*WinUsbDeviceOpener)(const char* path);
void GenericUSB_set_device_opener(WinUsbDeviceOpener opener);
#endif
