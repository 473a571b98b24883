// The control side of the winusb.dll stand-in: a test plugs devices in,
// queues what each pipe does next and reads back what the port did.
#pragma once

#include <cstdint>

namespace winusb_sim {

// What the next transfer on a pipe meets.
enum EventKind : int {
  EVENT_DATA = 0,     // read: these bytes arrive; write: up to `accept` bytes are taken
  EVENT_TIMEOUT = 1,  // the pipe time-out passes (error 121)
  EVENT_STALL = 2,    // the endpoint halts this attempt (error 1117)
  EVENT_VANISH = 3,   // the device is unplugged: this and every later call fails (error 31)
  EVENT_EMPTY = 4,    // an empty packet
};

typedef void (*ResetFn)();
typedef int (*AddDeviceFn)(const char* path, uint16_t vid, uint16_t pid, uint16_t max_packet, int with_control);
typedef void (*PushReadFn)(int device, int kind, const uint8_t* data, uint32_t size);
typedef void (*PushWriteFn)(int device, int kind, uint32_t accept);
typedef uint32_t (*WrittenFn)(int device, uint8_t* buffer, uint32_t size);
typedef int (*CountFn)(int device);
typedef void* (*OpenDeviceFn)(const char* path);
typedef int (*OpenInterfacesFn)();
typedef uint32_t (*CallsFn)(char* buffer, uint32_t size);

}  // namespace winusb_sim
