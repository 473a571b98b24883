/*
 * Opens a device by name, sends it control requests and closes it, passing the Windows handle
 * around as an integer. The handle is opened for overlapped I/O, so each request brings its own
 * event and is waited for within the call. The caller owns the handle and gives it back through
 * close_device.
 */
#include "platform/device_control.h"

#include <windows.h>

namespace platform {

intptr_t open_device(const char* name, uint32_t& error) {
  HANDLE handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return kNoDevice;
  }
  return reinterpret_cast<intptr_t>(handle);
}

bool close_device(intptr_t handle) {
  // A handle from a failed open_device gives false here without reaching the system.
  return handle != kNoDevice && CloseHandle(reinterpret_cast<HANDLE>(handle)) != 0;
}

bool device_io_control(intptr_t handle, uint32_t code, const void* in, uint32_t in_size, void* out,
                       uint32_t out_size, uint32_t& returned) {
  DWORD count = 0;
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  BOOL ok = DeviceIoControl(reinterpret_cast<HANDLE>(handle), code, const_cast<void*>(in), in_size, out, out_size,
                            &count, &overlapped);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    // Bounded: the bridge answers vendor requests at once.
    if (WaitForSingleObject(overlapped.hEvent, 1000) == WAIT_OBJECT_0) {
      // The event is already signalled, so this only fetches the final status and byte count.
      ok = GetOverlappedResult(reinterpret_cast<HANDLE>(handle), &overlapped, &count, FALSE);
    } else {
      CancelIo(reinterpret_cast<HANDLE>(handle));
    }
  }
  if (overlapped.hEvent != nullptr) CloseHandle(overlapped.hEvent);
  returned = count;
  return ok != 0;
}

}  // namespace platform
