// A recording stand-in of winusb.dll that plays USB CDC devices: a control
// interface with one interrupt pipe and a data interface with bulk IN 0x81
// and OUT 0x02. Loaded by the port under the driver's own name.
#include "ports/winusb_api.h"
#include "standin_control.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace winusb_sim;

// One scripted step for a transfer. The bytes are used by reads and accept by writes; the other
// field stays empty or zero.
struct Event {
  int kind;
  std::vector<uint8_t> bytes;
  uint32_t accept;
};

// A plugged-in device with its two scripts and the record of what was written to it. Once gone is
// set, reads and writes fail before looking at their scripts, and only a reset brings the path
// back.
struct Device {
  std::string path;
  uint16_t vid;
  uint16_t pid;
  uint16_t max_packet;
  bool with_control;
  std::deque<Event> reads;
  std::deque<Event> writes;
  std::vector<uint8_t> written;
  int empty_writes = 0;
  int empty_reads = 0;
  bool gone = false;
};

// The object's address is the handle the port holds. A freed one is only marked and stays in the
// list until the reset, so its address isn't given out again and a stale handle is recognised.
struct Interface {
  int device;
  int number;  // 0 control, 1 data
  bool freed = false;
};

// A device's index here is the number tests use for it. Devices are added at the end and removed
// only all together, so an index stays valid until the reset.
std::vector<Device> g_devices;
std::map<HANDLE, int> g_files;
// Held by pointer so that the addresses given out as handles don't move when the list grows.
std::vector<std::unique_ptr<Interface>> g_interfaces;
std::string g_calls;

// Adds one line to the call log. Text beyond 159 characters is cut off by the buffer.
void record(const char* format, ...) {
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_calls += line;
  g_calls += '\n';
}

// Compares addresses without reading through the handle, so a null, unknown or freed handle just
// gives nullptr.
Interface* interface_of(winusb::InterfaceHandle handle) {
  for (auto& item : g_interfaces) {
    if (item.get() == handle && !item->freed) return item.get();
  }
  return nullptr;
}

Interface* make_interface(int device, int number) {
  g_interfaces.push_back(std::make_unique<Interface>(Interface{device, number}));
  return g_interfaces.back().get();
}

BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The interfaces of a device in order; the control one only when present.
int interface_count(const Device& device) { return device.with_control ? 2 : 1; }
// With a control interface the index is the number. Without one, index 0 is already the data
// interface, number 1.
int interface_number(const Device& device, int index) { return device.with_control ? index : 1; }

}  // namespace

extern "C" {

// Accepts only file handles given out by WinUsbSim_open_device. Each call makes a new interface
// object, even for the same file, and each has to be freed.
__declspec(dllexport) BOOL WINAPI WinUsb_Initialize(HANDLE file, winusb::InterfaceHandle* handle) {
  auto found = g_files.find(file);
  if (found == g_files.end()) return fail(ERROR_INVALID_HANDLE);
  record("Initialize %d", found->second);
  *handle = make_interface(found->second, interface_number(g_devices[found->second], 0));
  return TRUE;
}

// A second call with the same handle fails, because interface_of skips freed entries.
__declspec(dllexport) BOOL WINAPI WinUsb_Free(winusb::InterfaceHandle handle) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  item->freed = true;
  record("Free %d", item->number);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WinUsb_GetAssociatedInterface(winusb::InterfaceHandle handle, UCHAR index, winusb::InterfaceHandle* out) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  const Device& device = g_devices[item->device];
  // Index 0 means the interface after the first. A device with control has two, so 0 passes (1 <
  // 2) and 1 fails; a data-only device refuses even 0. The sum is an int, so index 255 doesn't
  // wrap round.
  if (index + 1 >= interface_count(device)) return fail(ERROR_NO_MORE_ITEMS);
  *out = make_interface(item->device, interface_number(device, index + 1));
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WinUsb_GetDescriptor(winusb::InterfaceHandle handle, UCHAR type, UCHAR, USHORT, PUCHAR buffer,
                                 ULONG length, PULONG transferred) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  // Only the device descriptor is offered, and a buffer too short for it is refused rather than
  // partly filled.
  if (type != winusb::kDeviceDescriptorType || length < sizeof(winusb::DeviceDescriptor)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  winusb::DeviceDescriptor descriptor = {};
  descriptor.bLength = sizeof(descriptor);
  descriptor.bDescriptorType = 1;
  descriptor.idVendor = g_devices[item->device].vid;
  descriptor.idProduct = g_devices[item->device].pid;
  std::memcpy(buffer, &descriptor, sizeof(descriptor));
  *transferred = sizeof(descriptor);
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WinUsb_QueryInterfaceSettings(winusb::InterfaceHandle handle, UCHAR, winusb::InterfaceDescriptor* out) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  *out = winusb::InterfaceDescriptor{};
  out->bInterfaceNumber = static_cast<uint8_t>(item->number);
  // These counts have to agree with WinUsb_QueryPipe, which offers one pipe on the control
  // interface and two on the data interface.
  out->bNumEndpoints = item->number == 0 ? 1 : 2;
  out->bInterfaceClass = item->number == 0 ? winusb::kClassCommunication : winusb::kClassCdcData;
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WinUsb_QueryDeviceInformation(winusb::InterfaceHandle, ULONG, PULONG, PVOID) {
  return fail(ERROR_NOT_SUPPORTED);
}

__declspec(dllexport) BOOL WINAPI WinUsb_QueryPipe(winusb::InterfaceHandle handle, UCHAR, UCHAR index, winusb::PipeInformation* out) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  const Device& device = g_devices[item->device];
  if (item->number == 0) {
    if (index != 0) return fail(ERROR_NO_MORE_ITEMS);
    *out = winusb::PipeInformation{winusb::PIPE_INTERRUPT, 0x83, 16, 1};
    return TRUE;
  }
  if (index > 1) return fail(ERROR_NO_MORE_ITEMS);
  *out = winusb::PipeInformation{winusb::PIPE_BULK, static_cast<uint8_t>(index == 0 ? 0x81 : 0x02), device.max_packet,
                                 0};
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI WinUsb_GetPipePolicy(winusb::InterfaceHandle, UCHAR, ULONG, PULONG, PVOID) {
  return fail(ERROR_NOT_SUPPORTED);
}

__declspec(dllexport) BOOL WINAPI WinUsb_SetPipePolicy(winusb::InterfaceHandle handle, UCHAR pipe, ULONG policy, ULONG length,
                                 PVOID value) {
  if (interface_of(handle) == nullptr) return fail(ERROR_INVALID_HANDLE);
  ULONG number = 0;
  // The value may be shorter than a ULONG. Copying its bytes into a zeroed number makes a one-byte
  // 1 appear in the log as 1, and longer values are cut to four bytes. The policy is only logged
  // and changes no later transfer.
  std::memcpy(&number, value, std::min<ULONG>(length, sizeof(number)));
  record("SetPipePolicy 0x%02X %lu %lu", pipe, policy, number);
  return TRUE;
}

// Plays the front event of the device's read script. The pipe address is only logged, since each
// device has a single script for reads. An empty script acts like a silent device and times out.
__declspec(dllexport) BOOL WINAPI WinUsb_ReadPipe(winusb::InterfaceHandle handle, UCHAR pipe, PUCHAR buffer, ULONG length,
                            PULONG transferred, LPOVERLAPPED) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  Device& device = g_devices[item->device];
  *transferred = 0;
  record("ReadPipe 0x%02X %lu", pipe, length);
  if (device.gone) return fail(ERROR_GEN_FAILURE);
  if (device.reads.empty()) return fail(ERROR_SEM_TIMEOUT);
  Event& event = device.reads.front();
  switch (event.kind) {
    case EVENT_DATA: {
      // The bytes stay queued, so a later read with room still gets them.
      if (length == 0) return fail(ERROR_SEM_TIMEOUT);  // no empty packet comes
      // One event can serve several reads: 10 bytes read 4 at a time arrive as 4, 4 and 2, and the
      // event leaves the queue only when its last byte is taken.
      const ULONG n = std::min<ULONG>(length, static_cast<ULONG>(event.bytes.size()));
      std::memcpy(buffer, event.bytes.data(), n);
      event.bytes.erase(event.bytes.begin(), event.bytes.begin() + n);
      if (event.bytes.empty()) device.reads.pop_front();
      *transferred = n;
      return TRUE;
    }
    case EVENT_EMPTY:
      device.reads.pop_front();
      // Counted so that a test can tell an empty packet that was read from one still waiting in
      // the script.
      ++device.empty_reads;
      return TRUE;
    case EVENT_TIMEOUT: device.reads.pop_front(); return fail(ERROR_SEM_TIMEOUT);
    case EVENT_STALL: device.reads.pop_front(); return fail(ERROR_IO_DEVICE);
    // The event stays in the queue, but the gone check above keeps later reads from reaching it.
    default: device.gone = true; return fail(ERROR_GEN_FAILURE);
  }
}

__declspec(dllexport) BOOL WINAPI WinUsb_WritePipe(winusb::InterfaceHandle handle, UCHAR pipe, PUCHAR buffer, ULONG length,
                             PULONG transferred, LPOVERLAPPED) {
  Interface* item = interface_of(handle);
  if (item == nullptr) return fail(ERROR_INVALID_HANDLE);
  Device& device = g_devices[item->device];
  *transferred = 0;
  record("WritePipe 0x%02X %lu", pipe, length);
  if (device.gone) return fail(ERROR_GEN_FAILURE);
  // Without a scripted event the whole buffer is taken, so tests script only the writes that
  // should go differently.
  ULONG accept = length;
  if (!device.writes.empty()) {
    // Copied, because the pop on the next line destroys the queued event.
    const Event event = device.writes.front();
    device.writes.pop_front();
    switch (event.kind) {
      case EVENT_DATA: accept = std::min<ULONG>(length, event.accept); break;
      case EVENT_TIMEOUT: return fail(ERROR_SEM_TIMEOUT);
      case EVENT_STALL: return fail(ERROR_IO_DEVICE);
      case EVENT_VANISH: device.gone = true; return fail(ERROR_GEN_FAILURE);
      // An empty event lets the write succeed with nothing taken, which the caller sees only in
      // the transferred count.
      default: accept = 0;
    }
  }
  // Counts writes of length zero that succeed; the failing events have already returned.
  if (length == 0) ++device.empty_writes;
  // Only the accepted part is kept: with accept 10, a write of 64 bytes adds 10, and the port has
  // to send the other 54 again.
  device.written.insert(device.written.end(), buffer, buffer + accept);
  *transferred = accept;
  return TRUE;
}

// Only logged; scripted reads stay in the queue.
__declspec(dllexport) BOOL WINAPI WinUsb_FlushPipe(winusb::InterfaceHandle handle, UCHAR pipe) {
  if (interface_of(handle) == nullptr) return fail(ERROR_INVALID_HANDLE);
  record("FlushPipe 0x%02X", pipe);
  return TRUE;
}

// Control side.

__declspec(dllexport) void WinUsbSim_reset() {
  // The handles are the map's keys, so they have to be closed before the map is cleared.
  for (auto& file : g_files) CloseHandle(file.first);
  g_files.clear();
  g_devices.clear();
  g_interfaces.clear();
  g_calls.clear();
}

__declspec(dllexport) int WinUsbSim_add_device(const char* path, uint16_t vid, uint16_t pid, uint16_t max_packet,
                                               int with_control) {
  Device device;
  device.path = path;
  device.vid = vid;
  device.pid = pid;
  device.max_packet = max_packet;
  device.with_control = with_control != 0;
  g_devices.push_back(device);
  return static_cast<int>(g_devices.size()) - 1;
}

// The bytes are copied, so the caller's buffer may go away after the call.
__declspec(dllexport) void WinUsbSim_push_read(int device, int kind, const uint8_t* data, uint32_t size) {
  g_devices.at(device).reads.push_back(Event{kind, std::vector<uint8_t>(data, data + size), 0});
}

__declspec(dllexport) void WinUsbSim_push_write(int device, int kind, uint32_t accept) {
  g_devices.at(device).writes.push_back(Event{kind, {}, accept});
}

__declspec(dllexport) uint32_t WinUsbSim_written(int device, uint8_t* buffer, uint32_t size) {
  const std::vector<uint8_t>& written = g_devices.at(device).written;
  std::memcpy(buffer, written.data(), std::min<size_t>(size, written.size()));
  // Returns the full size even when less was copied: with 100 bytes written and room for 64, the
  // first 64 are copied and 100 is returned. A caller can thus tell that its buffer was too small.
  return static_cast<uint32_t>(written.size());
}

__declspec(dllexport) int WinUsbSim_empty_writes(int device) { return g_devices.at(device).empty_writes; }
__declspec(dllexport) int WinUsbSim_empty_reads(int device) { return g_devices.at(device).empty_reads; }

// A file handle for a device path, as CreateFile gives one for a present device.
__declspec(dllexport) void* WinUsbSim_open_device(const char* path) {
  for (size_t i = 0; i < g_devices.size(); ++i) {
    // Paths match without regard to case, and a vanished device is passed over as if it were
    // absent.
    if (_stricmp(g_devices[i].path.c_str(), path) == 0 && !g_devices[i].gone) {
      // An event object serves as the file because it gives a real, distinct handle that
      // CloseHandle accepts.
      HANDLE file = CreateEventA(nullptr, TRUE, FALSE, nullptr);
      g_files[file] = static_cast<int>(i);
      return file;
    }
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

// Counts handles not yet freed, so a test can check that the port gave all of them back.
__declspec(dllexport) int WinUsbSim_open_interfaces() {
  int open = 0;
  for (auto& item : g_interfaces) open += item->freed ? 0 : 1;
  return open;
}

__declspec(dllexport) uint32_t WinUsbSim_calls(char* buffer, uint32_t size) {
  if (size > 0) {
    // One byte is kept for the closing zero. The returned length leaves that byte out, so a buffer
    // for the whole log needs one more than the result; size 0 just asks for the length.
    const size_t n = std::min<size_t>(size - 1, g_calls.size());
    std::memcpy(buffer, g_calls.data(), n);
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(g_calls.size());
}

}  // extern "C"
