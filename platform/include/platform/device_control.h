// Raw device handles and their I/O control requests (DeviceIoControl), used
// for the GPIO pins of USB-serial bridges.
#pragma once

#include <cstdint>

namespace platform {

constexpr intptr_t kNoDevice = -1;

// Opens a device for reading and writing, exclusive; kNoDevice and error set
// on failure.
intptr_t open_device(const char* name, uint32_t& error);
bool close_device(intptr_t handle);
bool device_io_control(intptr_t handle, uint32_t code, const void* in, uint32_t in_size, void* out,
                       uint32_t out_size, uint32_t& returned);

}  // namespace platform
