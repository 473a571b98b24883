// The WinUSB port. Transfers finish inside rx and tx (the driver calls block
// up to the pipe time-out per attempt), so process_communication has nothing
// to do.
#include "port_winusb.h"

#include "core/params.h"
#include "util_log.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr int kLogModule = 7;
}  // namespace

// Formats the usual 8-4-4-4-12 form, where the first two bytes of data4 make the fourth group and
// the other six the last. A data1 of 0x1A prints as 0000001A. The text is 38 characters, so it
// fits the buffer with its terminator.
std::string GenericUSB_guid_text(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t data4[8]) {
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", static_cast<unsigned>(data1),
                data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

// Maps the values that stored_error keeps to the codes callers of get_last_error see, for example
// -121 to 18. Any value not listed, 0 included, becomes kPortErrorUnknown.
uint32_t GenericUSB_error_code(int32_t stored) {
  switch (stored) {
    case 9: return 8;
    case 16: return 13;
    case 19: return 19;
    case -121: return 18;
    default: return kPortErrorUnknown;
  }
}

#ifndef _WIN32

// Returns null in every case, so on these systems no caller gets a function table and the close
// functions have nothing to do.
const PortOps* GenericUSB_open(uint8_t, const PortRequest& request, PortErrorCallback) {
  log_message(kLogModule, 0, "%s:%d: WinUSB port '%s' cannot be opened: WinUSB ports exist on Windows only\n",
              __func__, __LINE__, request.name);
  return nullptr;
}

void GenericUSB_close_all() {}

void GenericUSB_close_device(uint8_t) {}

#else

#include "platform/devices.h"
#include "winusb_api.h"

#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

// Entry points looked up in winusb.dll at run time, so the program does not need the library in
// order to start. bind_api insists on some of them; the others can be null and must be tested
// before a call, as set_pipe_timeout does.
struct Api {
  winusb::Initialize Initialize = nullptr;
  winusb::GetDescriptor GetDescriptor = nullptr;
  winusb::GetAssociatedInterface GetAssociatedInterface = nullptr;
  winusb::QueryInterfaceSettings QueryInterfaceSettings = nullptr;
  winusb::QueryDeviceInformation QueryDeviceInformation = nullptr;
  winusb::QueryPipe QueryPipe = nullptr;
  winusb::GetPipePolicy GetPipePolicy = nullptr;
  winusb::SetPipePolicy SetPipePolicy = nullptr;
  winusb::ReadPipe ReadPipe = nullptr;
  winusb::WritePipe WritePipe = nullptr;
  winusb::FlushPipe FlushPipe = nullptr;
  winusb::Free Free = nullptr;
};

// Errors the device map keeps, in the codes get_last_error translates.
constexpr int32_t kStoredBadHandle = 9;
constexpr int32_t kStoredBusy = 16;
constexpr int32_t kStoredNoDevice = 19;
constexpr int32_t kStoredTimeout = -121;

constexpr DWORD kErrorTimeout = 121;       // ERROR_SEM_TIMEOUT
constexpr DWORD kErrorGenFailure = 31;     // the device is gone
// Bounds both the handle array and the scan in open_device; associated interfaces past the eighth
// are not looked at.
constexpr int kMaxInterfaces = 8;
// Keeps a retry loop from spinning when the driver fails at once instead of blocking.
constexpr DWORD kRetryPauseMs = 10;

// The slot of one channel, reused from open to open. It owns the file, the first handle and the
// associated handles, all given back by release().
struct Device {
  std::string path;
  HANDLE file = INVALID_HANDLE_VALUE;
  winusb::InterfaceHandle first = nullptr;  // from WinUsb_Initialize
  winusb::InterfaceHandle associated[kMaxInterfaces] = {};
  // control and data point at first or at one of the associated handles. They are aliases and must
  // not be freed on their own.
  winusb::InterfaceHandle control = nullptr;
  winusb::InterfaceHandle data = nullptr;
  uint8_t in_pipe = 0;
  uint8_t out_pipe = 0;
  uint8_t control_pipe = 0;
  // Taken from the bulk in pipe, and used for the whole-packet test in both directions.
  uint16_t max_packet = 0;
  uint32_t speed = 0;
  bool zero_length_packets = false;
  // How many counted failures a single transfer may collect before it gives up; worked out at open
  // from the time-out settings.
  uint32_t error_limit = 0;
  uint32_t status = PORT_STATUS_NONE;
  int32_t last_error = 0;
  // Set as the last step of a successful open. device_of hides the slot until then.
  bool open = false;
  bool busy = false;
  uint8_t owner = 0;
  uint8_t line_status[6] = {0};
  PortErrorCallback on_error = nullptr;
};

Api g_api;
bool g_initialised = false;
// Turns true only when all required entry points were found, so a failed attempt is repeated at
// the next open.
bool g_bound = false;
Device g_devices[kMaxChannel + 1];
int g_spin = 0;
WinUsbDeviceOpener g_opener = nullptr;

// WinUSB requires a handle opened for overlapped I/O. The transfers still block, because they pass
// no OVERLAPPED structure to the pipe calls.
HANDLE open_file(const char* path) {
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
}

// Tries the plain name first, then the name with A and with W added. The slot ends up null when
// none is exported, and it is for bind_api to decide whether that matters.
template <typename Fn>
void bind(HMODULE module, const char* name, Fn& slot) {
  FARPROC proc = GetProcAddress(module, name);
  if (proc == nullptr) proc = GetProcAddress(module, (std::string(name) + "A").c_str());
  if (proc == nullptr) proc = GetProcAddress(module, (std::string(name) + "W").c_str());
  slot = reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

bool bind_api() {
  if (g_bound) return true;
  HMODULE module = GetModuleHandleA("winusb.dll");
  // The library is never unloaded here, so the pointers taken from it stay usable for the life of
  // the process.
  if (module == nullptr) module = LoadLibraryA("winusb.dll");
  if (module == nullptr) {
    log_message(kLogModule, 0, "%s:%d: Could not load winusb.dll (error %lu)\n", __func__, __LINE__, GetLastError());
    return false;
  }
  bind(module, "WinUsb_Initialize", g_api.Initialize);
  bind(module, "WinUsb_GetDescriptor", g_api.GetDescriptor);
  bind(module, "WinUsb_GetAssociatedInterface", g_api.GetAssociatedInterface);
  bind(module, "WinUsb_QueryInterfaceSettings", g_api.QueryInterfaceSettings);
  bind(module, "WinUsb_QueryDeviceInformation", g_api.QueryDeviceInformation);
  bind(module, "WinUsb_QueryPipe", g_api.QueryPipe);
  bind(module, "WinUsb_GetPipePolicy", g_api.GetPipePolicy);
  bind(module, "WinUsb_SetPipePolicy", g_api.SetPipePolicy);
  bind(module, "WinUsb_ReadPipe", g_api.ReadPipe);
  bind(module, "WinUsb_WritePipe", g_api.WritePipe);
  bind(module, "WinUsb_FlushPipe", g_api.FlushPipe);
  bind(module, "WinUsb_Free", g_api.Free);
  // The calls every open and transfer needs; the rest may be missing.
  g_bound = g_api.Initialize != nullptr && g_api.GetAssociatedInterface != nullptr &&
            g_api.QueryInterfaceSettings != nullptr && g_api.QueryPipe != nullptr && g_api.ReadPipe != nullptr &&
            g_api.WritePipe != nullptr && g_api.Free != nullptr;
  if (!g_bound) log_message(kLogModule, 0, "%s:%d: winusb.dll lacks entry points\n", __func__, __LINE__);
  return g_bound;
}

// The log line in initialise and the device search both use this text, so they refer to the same
// GUID from the settings.
std::string interface_class_text() {
  const Guid& guid = dll_settings().winusb_interface_guid;
  return GenericUSB_guid_text(guid.data1, guid.data2, guid.data3, guid.data4);
}

// Runs its body once. Repeating the slot reset later would overwrite open handles without freeing
// them. The result of bind_api can be ignored here because GenericUSB_open calls it again and
// checks it.
void initialise() {
  if (g_initialised) return;
  log_message(kLogModule, 1, " > Initializing GenericUSB (WinUSB)...\n");
  log_message(kLogModule, 1, " > WinUSB GUID: %s\n", interface_class_text().c_str());
  bind_api();
  for (Device& device : g_devices) device = Device{};
  g_initialised = true;
}

// Gives null for a channel out of range and for one that is not open, so the transfer and status
// functions need no range check of their own.
Device* device_of(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel || !g_devices[channel].open) return nullptr;
  return &g_devices[channel];
}

// Folds Windows errors into the stored codes: a time-out, 121, becomes -121 and is later reported
// as 18, and a vanished device, 31, becomes 19 and is reported as 19. Other errors are kept as
// they are.
int32_t stored_error(DWORD error) {
  switch (error) {
    case kErrorTimeout: return kStoredTimeout;
    case kErrorGenFailure: return kStoredNoDevice;
    case ERROR_INVALID_HANDLE: return kStoredBadHandle;
    case ERROR_BUSY: return kStoredBusy;
    default: return static_cast<int32_t>(error);
  }
}

std::string system_text(DWORD error) {
  char text[256] = {0};
  // The ignore-inserts flag is needed because no arguments are supplied for placeholders in the
  // message.
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof(text),
                     nullptr) == 0) {
    std::snprintf(text, sizeof(text), "error %lu", error);
  }
  // System messages end in a line break; it is cut so that the log format decides where lines end.
  for (char* end = text + std::strlen(text); end > text && (end[-1] == '\n' || end[-1] == '\r'); --end) end[-1] = 0;
  return text;
}

// Shows the first 25 bytes at most, whatever the count. Each byte takes two digits and a space,
// which with the terminator fills the four-byte cell exactly.
std::string hex_text(const uint8_t* bytes, uint32_t count) {
  std::string text;
  char cell[4];
  for (uint32_t i = 0; i < count && i < 25; ++i) {
    std::snprintf(cell, sizeof(cell), "%02X ", bytes[i]);
    text += cell;
  }
  return text;
}

// The turning progress mark; a host may parse standard output, so it goes to
// the log.
void spin() {
  static const char kMarks[] = "/-\\|";
  // The mask walks through the four marks in turn, and the carriage return lets each one overwrite
  // the last.
  log_message(kLogModule, 4, "%c\r", kMarks[g_spin++ & 3]);
}

const char* class_name(uint8_t interface_class) {
  switch (interface_class) {
    case 0x01: return "Audio";
    case 0x02: return "Communication";
    case 0x03: return "HID";
    case 0x08: return "Mass Storage";
    case 0x0A: return "CDC Data";
    case 0xFF: return "Vendor Specific";
    default: return "Unknown";
  }
}

// Names of known USB chips by vendor and product id; none are listed yet.
const char* chip_name(unsigned, unsigned) { return "No name"; }

// Reads the hex number that follows key in a device path: "vid_" in "VID_1234&PID_5678" gives
// 0x1234, because parsing stops at the "&". The path is lowered first, so key must be lower case.
// Returns 0 when the key is absent.
unsigned hex_after(const std::string& path, const char* key) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find(key);
  if (at == std::string::npos) return 0;
  return static_cast<unsigned>(std::strtoul(lower.c_str() + at + std::strlen(key), nullptr, 16));
}

// Windows device paths do not depend on case, so a plain comparison could miss a device that is
// already in use.
bool same_path(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// Frees the associated handles, then the first one, then closes the file, since WinUSB handles
// must go before the file beneath them. Each handle is tested, so it also works after an open that
// stopped halfway. Path, status and last error are left for the caller.
void release(Device& device) {
  for (winusb::InterfaceHandle& handle : device.associated) {
    if (handle != nullptr && g_api.Free != nullptr) g_api.Free(handle);
    handle = nullptr;
  }
  if (device.first != nullptr && g_api.Free != nullptr) g_api.Free(device.first);
  device.first = device.control = device.data = nullptr;
  if (device.file != INVALID_HANDLE_VALUE) CloseHandle(device.file);
  device.file = INVALID_HANDLE_VALUE;
  device.open = false;
  device.busy = false;
}

// Without a time-out a bulk transfer to a silent device could block indefinitely, and the retry
// loops would never get a failure to count. If the entry point is missing, the driver's own
// setting stays.
void set_pipe_timeout(winusb::InterfaceHandle handle, uint8_t pipe) {
  if (g_api.SetPipePolicy == nullptr) return;
  ULONG timeout = kWinUsbPipeTimeoutMs;
  g_api.SetPipePolicy(handle, pipe, winusb::kPipeTransferTimeout, sizeof(timeout), &timeout);
}

// Looks at one interface and records it if it is the control or the data half of a CDC device. An
// interface of the wrong shape leaves the device unchanged, and a later match replaces an earlier
// one.
void take_interface(Device& device, winusb::InterfaceHandle handle) {
  winusb::InterfaceDescriptor descriptor = {};
  if (!g_api.QueryInterfaceSettings(handle, 0, &descriptor)) return;
  if (descriptor.bInterfaceClass == winusb::kClassCommunication) {
    log_message(kLogModule, 1, "  Found Communication Control Class (0x02)!\n");
    winusb::PipeInformation pipe = {};
    // The control interface must have exactly one endpoint; with any other number it is passed
    // over.
    if (descriptor.bNumEndpoints == 1 && g_api.QueryPipe(handle, 0, 0, &pipe)) {
      device.control = handle;
      device.control_pipe = pipe.PipeId;
      set_pipe_timeout(handle, pipe.PipeId);
    }
  } else if (descriptor.bInterfaceClass == winusb::kClassCdcData) {
    if (descriptor.bNumEndpoints != 2) return;
    uint8_t in = 0, out = 0;
    uint16_t packet = 0;
    for (uint8_t i = 0; i < 2; ++i) {
      winusb::PipeInformation pipe = {};
      // One pipe that is not bulk, or cannot be queried, rules out the whole data interface.
      if (!g_api.QueryPipe(handle, 0, i, &pipe) || pipe.PipeType != winusb::PIPE_BULK) return;
      // The direction is a bit within the pipe id: in USB numbering 0x81 is an in pipe and 0x01 an
      // out pipe.
      if ((pipe.PipeId & winusb::kPipeDirectionIn) != 0) {
        in = pipe.PipeId;
        packet = pipe.MaximumPacketSize;
      } else {
        out = pipe.PipeId;
      }
    }
    // Two pipes in the same direction leave the other variable at 0. Results sit in local
    // variables up to this point, so a refused interface cannot leave half a pair in the device.
    if (in == 0 || out == 0) return;
    device.data = handle;
    device.in_pipe = in;
    device.out_pipe = out;
    device.max_packet = packet;
    set_pipe_timeout(handle, in);
    set_pipe_timeout(handle, out);
  } else {
    log_message(kLogModule, 1, "%s:%d: Ignoring Device class %s (0x%02X)\n", __func__, __LINE__,
                class_name(descriptor.bInterfaceClass), descriptor.bInterfaceClass);
  }
}

// Opens the file and the driver's handles; the failing system error, 0 on
// success.
DWORD open_device(Device& device) {
  HANDLE file = g_opener != nullptr ? g_opener(device.path.c_str()) : open_file(device.path.c_str());
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    log_message(kLogModule, 0, "%s:%d: Could not CreateFile(%s): %s\n", __func__, __LINE__, device.path.c_str(),
                system_text(error).c_str());
    // 0 means success to the caller, so a failure that left no error code is given one. The same
    // is done after Initialize below.
    return error != 0 ? error : ERROR_FILE_NOT_FOUND;
  }
  // Stored before the next step can fail, so that release() in GenericUSB_open closes it on every
  // error return.
  device.file = file;
  if (!g_api.Initialize(file, &device.first)) {
    const DWORD error = GetLastError();
    log_message(kLogModule, 0, "%s:%d: Failed to WinUsb_Initialize: %s", __func__, __LINE__,
                system_text(error).c_str());
    // Makes sure release() does not free a handle that was never handed out.
    device.first = nullptr;
    return error != 0 ? error : ERROR_GEN_FAILURE;
  }
  winusb::DeviceDescriptor descriptor = {};
  ULONG length = 0;
  // Needed for the log only, so a missing entry point or a failed query does not stop the open.
  if (g_api.GetDescriptor != nullptr &&
      g_api.GetDescriptor(device.first, winusb::kDeviceDescriptorType, 0, 0, reinterpret_cast<PUCHAR>(&descriptor),
                          sizeof(descriptor), &length)) {
    log_message(kLogModule, 1, "%s:%d:   Vid: 0x%04X, Pid: 0x%04X\n", __func__, __LINE__, descriptor.idVendor,
                descriptor.idProduct);
  }
  // The first interface is examined like the associated ones, since it may itself be the control
  // or data half.
  take_interface(device, device.first);
  for (int i = 0; i < kMaxInterfaces; ++i) {
    winusb::InterfaceHandle next = nullptr;
    // The index counts associated interfaces from 0, and the first refusal is taken as the end of
    // the list.
    if (!g_api.GetAssociatedInterface(device.first, static_cast<UCHAR>(i), &next)) break;
    // Kept even if take_interface ignores it, because every handle obtained has to be freed by
    // release().
    device.associated[i] = next;
    take_interface(device, next);
  }
  // Both halves are required, although the transfers below use only the data interface.
  if (device.data == nullptr || device.control == nullptr) {
    log_message(kLogModule, 0, "%s:%d: Could not find all the USB I/O End-points\n", __func__, __LINE__);
    return ERROR_DEVICE_NOT_CONNECTED;
  }
  // The bulk packet size tells the bus speed.
  device.speed = device.max_packet;
  switch (device.speed) {
    case 64: log_message(kLogModule, 1, "%s:%d:   FullSpeed Device (12 Mbit/s or lower)\n", __func__, __LINE__); break;
    case 512: log_message(kLogModule, 1, "%s:%d:   HighSpeed Device (480 Mbit/s or higher)\n", __func__, __LINE__); break;
    case 1024:
      log_message(kLogModule, 1, "%s:%d:   SuperSpeed Device (1.25 Gbit/s or higher)\n", __func__, __LINE__);
      break;
    default:
      log_message(kLogModule, 1, "%s:%d:   Cannot determine device speed: %d\n", __func__, __LINE__,
                  static_cast<int>(device.speed));
  }
  // A CDC data device ends a transfer of whole packets with an empty one.
  device.zero_length_packets = device.max_packet != 0;
  log_message(kLogModule, 1, "%s:%d:   Interfaces: In: 0x%02X, Out: 0x%02X, Control: 0x%02X\n", __func__, __LINE__,
              device.in_pipe, device.out_pipe, device.control_pipe);
  return 0;
}

// One failed attempt of a transfer; true when the transfer must give up.
bool count_failure(Device& device, DWORD error, uint32_t& errors, DWORD& last_logged, const char* what, int line) {
  // Kept even if a later attempt succeeds, so get_last_error can return an error from a transfer
  // that went on to finish.
  device.last_error = stored_error(error);
  // Retrying is pointless once the device is gone, so this ends the transfer whatever the limit.
  if (error == kErrorGenFailure) {
    log_message(kLogModule, 0, "%s:%d: Device disconnected.\n", what, line);
    return true;
  }
  if (error == kErrorTimeout) {
    // Parameter 2 at 0: a read waits for a silent device without limit.
    if (dll_settings().comm_timeout_ms != 0) ++errors;
    log_message(kLogModule, 3, "%s:%d: Timeout (%d): %d: %s\r", what, line, static_cast<int>(errors),
                static_cast<int>(error), system_text(error).c_str());
  } else {
    ++errors;
    // A run of the same error is logged once; a different code is logged again. Time-outs do not
    // touch last_logged.
    if (error != last_logged) {
      log_message(kLogModule, 0, "%s:%d: %s(%d) error %d: %s\n", what, line, what, static_cast<int>(errors),
                  static_cast<int>(error), system_text(error).c_str());
    }
    last_logged = error;
  }
  Sleep(kRetryPauseMs);
  // The test for errors > 0 matters when the limit is 0. Uncounted time-outs leave errors at 0,
  // and 0 >= 0 alone would end a wait that is meant to go on. With a limit of 0 the first counted
  // failure gives up.
  if (errors > 0 && errors >= device.error_limit) {
    log_message(kLogModule, 0, "%s:%d: Error Limit Reached!\n", what, line);
    return true;
  }
  return false;
}

// The empty packet after a transfer of whole packets; time-outs are retried
// within the error limit.
bool zero_length_packet(Device& device, bool reading) {
  uint32_t errors = 0;
  uint8_t none = 0;
  for (;;) {
    ULONG moved = 0;
    const BOOL ok = reading ? g_api.ReadPipe(device.data, device.in_pipe, &none, 0, &moved, nullptr)
                            : g_api.WritePipe(device.data, device.out_pipe, &none, 0, &moved, nullptr);
    if (ok) return true;
    const DWORD error = GetLastError();
    device.last_error = stored_error(error);
    // Only time-outs are retried, and here they count whatever comm_timeout_ms says. With a limit
    // of 4 the fourth time-out fails, after three pauses.
    if (error != kErrorTimeout || ++errors >= device.error_limit) {
      log_message(kLogModule, 0, reading ? "%s:%d: Read ZeroLenthPacket failed: %s\n"
                                         : "%s:%d: Write ZeroLenthPacket failed: %s\n",
                  __func__, __LINE__, system_text(error).c_str());
      return false;
    }
    Sleep(kRetryPauseMs);
  }
}

// Goes by the status rather than the busy flag, so a new transfer is accepted as soon as the
// status shows the last one ended.
bool busy(const Device& device) {
  return device.status == PORT_STATUS_READING || device.status == PORT_STATUS_WRITING;
}

// Blocks until size bytes have arrived or count_failure gives up, collecting them over as many
// pipe reads as needed. count must point to a real variable: it receives the total on failure too,
// but is untouched when the call is refused at the start. A size of 0 succeeds without touching
// the pipe.
uint32_t GenericUSB_read(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* count, PortRxDone done) {
  Device* device = device_of(channel);
  if (device == nullptr || busy(*device)) return PORT_FAILED;
  device->status = PORT_STATUS_READING;
  device->busy = true;
  uint32_t total = 0;
  uint32_t errors = 0;
  DWORD last_logged = 0;
  bool failed = false;
  while (total < size && !failed) {
    ULONG got = 0;
    if (g_api.ReadPipe(device->data, device->in_pipe, buffer + total, size - total, &got, nullptr)) {
      // Keeps total from passing size, which would make the unsigned size - total wrap round.
      if (got > size - total) got = size - total;
      total += got;
      if (got > 0) {
        log_message(kLogModule, 4, "Read %d/%d bytes [ %s ]\n", static_cast<int>(total), static_cast<int>(size),
                    hex_text(buffer, total).c_str());
        spin();
        continue;
      }
      // An empty packet in the middle: an attempt that brought nothing.
      failed = count_failure(*device, ERROR_NO_DATA, errors, last_logged, "usb_bulk_read", __LINE__);
      continue;
    }
    failed = count_failure(*device, GetLastError(), errors, last_logged, "usb_bulk_read", __LINE__);
  }
  // With 512-byte packets a read of 1024 leaves no remainder, so an empty packet is expected after
  // it; a read of 1000 ends in a short packet of 488 and needs none. Left unread, the empty packet
  // would turn up in the next read.
  if (!failed && size > 0 && device->zero_length_packets && size % device->max_packet == 0) {
    failed = !zero_length_packet(*device, true);
  }
  device->busy = false;
  *count = total;
  // Also reached when all the data came in but the closing empty packet did not, so PORT_FAILED
  // can go with a full count.
  if (failed) {
    device->status = PORT_STATUS_READ_FAILED;
    return PORT_FAILED;
  }
  log_message(kLogModule, 3, "%s:%d: Finished reading %d/%d bytes [ %s ]\n", __func__, __LINE__,
              static_cast<int>(total), static_cast<int>(size), hex_text(buffer, total).c_str());
  // Set before the callback, so that the callback can start the next transfer without busy()
  // refusing it.
  device->status = PORT_STATUS_READ_DONE;
  if (done != nullptr) done(channel, total);
  return PORT_DONE;
}

// The sending twin of GenericUSB_read, with the same retry rules, the same use of count and the
// same order of status before callback.
uint32_t GenericUSB_write(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* count, PortTxDone done) {
  Device* device = device_of(channel);
  if (device == nullptr || busy(*device)) return PORT_FAILED;
  // True for 1024 bytes with 512-byte packets, false for 1000 or for an empty write. The receiver
  // could not otherwise tell that a transfer made of whole packets has ended.
  const bool zlp = size > 0 && device->zero_length_packets && size % device->max_packet == 0;
  log_message(kLogModule, 3, "Writing %d bytes (Channel: %d, ZLP: %d, Timeout: %d)...\n", static_cast<int>(size),
              channel, zlp ? 1 : 0, static_cast<int>(kWinUsbPipeTimeoutMs));
  device->status = PORT_STATUS_WRITING;
  device->busy = true;
  uint32_t total = 0;
  uint32_t errors = 0;
  DWORD last_logged = 0;
  bool failed = false;
  while (total < size && !failed) {
    ULONG put = 0;
    // The cast is there because WritePipe takes a non-const pointer, although it only reads the
    // data.
    if (g_api.WritePipe(device->data, device->out_pipe, const_cast<PUCHAR>(data + total), size - total, &put,
                        nullptr)) {
      if (put > size - total) put = size - total;
      total += put;
      if (put > 0) {
        spin();
        continue;
      }
      // A write that succeeds but moves nothing counts as a failed attempt, so the loop cannot
      // repeat it without end.
      failed = count_failure(*device, ERROR_NO_DATA, errors, last_logged, "usb_bulk_write", __LINE__);
      continue;
    }
    failed = count_failure(*device, GetLastError(), errors, last_logged, "usb_bulk_write", __LINE__);
  }
  if (!failed && zlp) {
    log_message(kLogModule, 3, "Writing Zero-Length Packet...\n");
    failed = !zero_length_packet(*device, false);
  }
  device->busy = false;
  *count = total;
  if (failed) {
    device->status = PORT_STATUS_WRITE_FAILED;
    return PORT_FAILED;
  }
  log_message(kLogModule, 3, "%s:%d: Finished writing %d/%d bytes %s [ %s ]\n", __func__, __LINE__,
              static_cast<int>(total), static_cast<int>(size), zlp ? "(ZLP)" : "", hex_text(data, total).c_str());
  device->status = PORT_STATUS_WRITE_DONE;
  if (done != nullptr) done(channel, total);
  return PORT_DONE;
}

// Also works on a slot that is not open, as release() skips empty handles; 1 means only that the
// channel number is in range. Clearing the path lets another channel take the device.
int GenericUSB_close(uint8_t channel) {
  if (channel < 1 || channel > kMaxChannel) return 0;
  Device& device = g_devices[channel];
  log_message(kLogModule, 1, "GenericUSB_close: Closing %d...\n", channel);
  release(device);
  device.path.clear();
  device.status = PORT_STATUS_NONE;
  log_message(kLogModule, 1, "%s:%d: GenericUSB_close: Closed %d.\n", __func__, __LINE__, channel);
  return 1;
}

// Nothing is sent to the device: the rate is logged and success reported. set_buffer_size, set_rts
// and set_dtr work the same way.
uint8_t set_baudrate(uint8_t channel, uint32_t baud) {
  log_message(kLogModule, 2, "GenericUSB_set_baudrate (Id: %d, BaudRate: %d)\n", channel, static_cast<int>(baud));
  return 255;
}

int get_line_status(uint8_t channel, uint8_t status[6]) {
  if (channel < 1 || channel > kMaxChannel) return 0;
  // No function here fills line_status, so the caller gets six zero bytes, whether or not the
  // channel is open.
  std::memcpy(status, g_devices[channel].line_status, 6);
  return 1;
}

uint8_t set_buffer_size(uint8_t channel, uint32_t rx, uint32_t tx) {
  log_message(kLogModule, 2, "GenericUSB_set_buffer_size (Id: %d, Rx: %d, Tx: %d)\n", channel, static_cast<int>(rx),
              static_cast<int>(tx));
  return 255;
}

uint32_t rx_used(uint8_t channel) {
  log_message(kLogModule, 4, "GenericUSB_rx_used (Id: %d)\n", channel);
  // Nothing is buffered between calls, so 0 does not mean that the device has no data to send.
  return 0;
}

int set_rts(uint8_t channel, int) {
  log_message(kLogModule, 2, "GenericUSB_set_rts (Id: %d)\n", channel);
  return 1;
}

int set_dtr(uint8_t channel, int) {
  log_message(kLogModule, 2, "GenericUSB_set_dtr (Id: %d)\n", channel);
  return 1;
}

uint8_t flush_rx(uint8_t channel) {
  log_message(kLogModule, 2, "GenericUSB_flush_rx (Id: %d)\n", channel);
  // No data is discarded; the result only tells whether the channel is open.
  return device_of(channel) != nullptr ? 255 : 0;
}

uint8_t flush_tx(uint8_t channel) {
  log_message(kLogModule, 2, "GenericUSB_flush_tx (Id: %d)\n", channel);
  return 255;
}

// The stored error is visible only while the channel is open; otherwise the answer is
// kPortErrorNoRecord.
uint32_t get_last_error(uint8_t channel) {
  const Device* device = device_of(channel);
  return device != nullptr ? GenericUSB_error_code(device->last_error) : kPortErrorNoRecord;
}

uint32_t get_status(uint8_t channel) {
  const Device* device = device_of(channel);
  return device != nullptr ? device->status : PORT_STATUS_NONE;
}

void process_communication(uint8_t) { log_message(kLogModule, 5, "GenericUSB_process_communication\n"); }

// Filled by position, so the order must follow the members of PortOps.
const PortOps kOps = {set_baudrate, get_line_status, GenericUSB_close, set_buffer_size, rx_used,
                      GenericUSB_read, GenericUSB_write, set_rts, set_dtr, flush_rx,
                      flush_tx, get_last_error, get_status, process_communication};

}  // namespace

// Null goes back to open_file. The opener must return INVALID_HANDLE_VALUE on failure, which is
// what open_device tests for.
void GenericUSB_set_device_opener(WinUsbDeviceOpener opener) { g_opener = opener; }

// Maps channel n to the n-th device interface present, opens it and returns the function table, or
// null on failure. The slot becomes visible to the other functions only at the very end.
const PortOps* GenericUSB_open(uint8_t channel, const PortRequest& request, PortErrorCallback on_error) {
  if (request.channel != channel) {
    log_message(kLogModule, 0, "%s:%d: Comport ID is Not equal to ID!?\n", __func__, __LINE__);
    return nullptr;
  }
  if (channel < 1 || channel > kMaxChannel) {
    log_message(kLogModule, 0, "%s:%d: Comport ID is out of range!\n", __func__, __LINE__);
    return nullptr;
  }
  initialise();
  // Repeats the attempt made in initialise if that one failed, and returns at once if it worked.
  if (!bind_api()) return nullptr;
  Device& device = g_devices[channel];
  // An earlier session on the channel is closed first; overwriting its handles would leak them.
  if (device.open) {
    if (device.busy) log_message(kLogModule, 1, "%s:%d:  USB Handle already open... Closing \n", __func__, __LINE__);
    GenericUSB_close(channel);
  }

  std::vector<std::string> paths;
  platform::list_device_interfaces(interface_class_text(), paths);
  // Channel 3 needs at least three interfaces in the list and takes the one at index 2.
  if (paths.size() < channel) {
    log_message(kLogModule, 0, "%s:%d: No WinUSB device %d present (%d found)\n", __func__, __LINE__, channel,
                static_cast<int>(paths.size()));
    return nullptr;
  }
  // The position in the list decides, so a device may come up under another channel when others
  // are plugged in or removed.
  const std::string& path = paths[channel - 1];
  const unsigned vid = hex_after(path, "vid_");
  const unsigned pid = hex_after(path, "pid_");
  log_message(kLogModule, 1, "%s:%d:  Device %d Online '%s' (%04X:%04X) !\n", __func__, __LINE__, channel,
              chip_name(vid, pid), vid, pid);
  // Since list positions can shift, the path found may already be open under another channel. It
  // is then refused rather than opened twice.
  for (int other = 1; other <= kMaxChannel; ++other) {
    if (other != channel && g_devices[other].open && same_path(g_devices[other].path, path)) {
      log_message(kLogModule, 0, "%s:%d:   Identified as channel %d.. We are looking for %d\n", __func__, __LINE__,
                  other, channel);
      return nullptr;
    }
  }
  if (!same_path(device.path, path)) device.path = path;
  log_message(kLogModule, 1, " Channel %d is now mapped (%s)!\n", channel, path.c_str());

  device.owner = request.channel;
  device.on_error = on_error;
  const DWORD error = open_device(device);
  if (error != 0) {
    log_message(kLogModule, 0, "%s:%d:  Could not open device %d :'(\n", __func__, __LINE__, channel);
    // Gives back whatever open_device had obtained before it failed.
    release(device);
    device.path.clear();
    device.last_error = stored_error(error);
    // The callback gets the raw Windows error, not the stored or translated code.
    if (on_error != nullptr) on_error(request.channel, error, __LINE__);
    return nullptr;
  }
  const DllSettings& settings = dll_settings();
  const uint32_t larger = settings.boot_timeout_ms > settings.comm_timeout_ms ? settings.boot_timeout_ms
                                                                              : settings.comm_timeout_ms;
  // The larger setting decides: 5000 ms allows 10 counted failures, and anything under 500 ms
  // gives 0, so that the first one ends the transfer.
  device.error_limit = larger / 500;
  log_message(kLogModule, 1, "%s:%d:  Error limit set to %d\n", __func__, __LINE__,
              static_cast<int>(device.error_limit));
  // Any status other than reading or writing lets busy() accept a transfer; this one also differs
  // from the PORT_STATUS_NONE that get_status gives for a closed channel.
  device.status = PORT_STATUS_READ_DONE;  // idle
  device.last_error = 0;
  device.open = true;
  return &kOps;
}

void GenericUSB_close_all() {
  for (int channel = 1; channel <= kMaxChannel; ++channel) GenericUSB_close_device(static_cast<uint8_t>(channel));
}

// Passes over channels that are not open, so GenericUSB_close_all can visit every slot without
// logging a close for the unused ones.
void GenericUSB_close_device(uint8_t channel) {
  if (channel >= 1 && channel <= kMaxChannel && g_devices[channel].open) GenericUSB_close(channel);
}

#endif
