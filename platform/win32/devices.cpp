/*
 * Lists devices and device interfaces through SetupAPI and turns each device into a DeviceRecord.
 * list_devices enumerates by filter and open_device looks up one instance id, and both fill the
 * record through read_device. list_device_interfaces returns paths that can be opened, for an
 * interface class given as GUID text. Each function works on a device information set of its own
 * and destroys it before it returns.
 */
#include "platform/devices.h"
#include "platform/registry.h"

#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>

namespace platform {
namespace {

// Expects the form with braces and needs all eleven numbers:
// "{86E0D1E0-8089-11D0-9CE4-08003E301F73}" gives Data1 0x86E0D1E0 and Data4 starting 9C E4. The
// numbers go through wider locals because %x stores a whole unsigned int, which would overrun the
// short and byte fields of a GUID.
bool parse_guid(const std::string& text, GUID& guid) {
  unsigned long data1 = 0;
  unsigned int data2 = 0, data3 = 0, bytes[8] = {};
  if (std::sscanf(text.c_str(), "{%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &data1, &data2, &data3, &bytes[0],
                  &bytes[1], &bytes[2], &bytes[3], &bytes[4], &bytes[5], &bytes[6], &bytes[7]) != 11) {
    return false;
  }
  guid.Data1 = data1;
  guid.Data2 = static_cast<unsigned short>(data2);
  guid.Data3 = static_cast<unsigned short>(data3);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<unsigned char>(bytes[i]);
  return true;
}

// Tries with 8192 bytes first and repeats with the size the system asks for if that is too small.
// The result keeps its terminating nulls, which the hardware id list needs for splitting; a
// property that cannot be read gives "".
std::string string_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  std::string buffer(8192, '\0');
  DWORD needed = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                         static_cast<DWORD>(buffer.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return "";
    buffer.assign(needed, '\0');
    if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                                           static_cast<DWORD>(buffer.size()), &needed)) {
      return "";
    }
  }
  buffer.resize(needed);
  return buffer;
}

// Each part is read on its own, so a missing property leaves only its own field empty.
DeviceRecord read_device(HDEVINFO set, SP_DEVINFO_DATA& device) {
  DeviceRecord record;
  char id[1024] = {};
  if (SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr)) record.instance_id = id;
  const std::string hardware = string_property(set, device, SPDRP_HARDWAREID);
  record.hardware_ids = registry_split_multi_string(hardware);
  const std::string friendly = string_property(set, device, SPDRP_FRIENDLYNAME);
  // Cuts at the first null. For an empty property find returns npos, and substr then gives the
  // empty string.
  record.friendly_name = friendly.substr(0, friendly.find('\0'));
  const std::string service = string_property(set, device, SPDRP_SERVICE);
  record.service = service.substr(0, service.find('\0'));
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  // This call reports failure as INVALID_HANDLE_VALUE, not as a null key.
  if (key != INVALID_HANDLE_VALUE) {
    char port[256] = {};
    // One byte is held back from the zeroed buffer, so a value stored without its terminator still
    // ends in a null.
    DWORD size = sizeof port - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      record.port_name = port;
    }
    RegCloseKey(key);
  }
  return record;
}

}  // namespace

// Empty filter fields do not restrict the list. A class name that cannot be resolved gives
// ERROR_INVALID_DATA, with the output already emptied.
long list_devices(const DeviceFilter& filter, std::vector<DeviceRecord>& out) {
  out.clear();
  GUID guid{};
  const GUID* class_guid = nullptr;
  DWORD flags = filter.present_only ? DIGCF_PRESENT : 0;
  if (!filter.class_name.empty()) {
    DWORD count = 0;
    if (!SetupDiClassGuidsFromNameA(filter.class_name.c_str(), &guid, 1, &count) || count == 0) {
      return ERROR_INVALID_DATA;
    }
    class_guid = &guid;
  } else {
    // Without a class GUID the system has to be told explicitly to list all classes.
    flags |= DIGCF_ALLCLASSES;
  }
  HDEVINFO set = SetupDiGetClassDevsA(class_guid, filter.enumerator.empty() ? nullptr : filter.enumerator.c_str(),
                                      nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return static_cast<long>(GetLastError());
  SP_DEVINFO_DATA device{};
  // SetupAPI checks this size field, so it must be set before the structure is first passed in.
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) out.push_back(read_device(set, device));
  SetupDiDestroyDeviceInfoList(set);
  return ERROR_SUCCESS;
}

// The record is written only on success; on failure the caller's value stays as it was.
long open_device(const std::string& instance_id, DeviceRecord& out) {
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) return static_cast<long>(GetLastError());
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  long result = ERROR_SUCCESS;
  if (SetupDiOpenDeviceInfoA(set, instance_id.c_str(), nullptr, 0, &device)) {
    out = read_device(set, device);
  } else {
    // Taken before the set is destroyed, since that call could replace the error code.
    result = static_cast<long>(GetLastError());
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

long list_device_interfaces(const std::string& interface_class, std::vector<std::string>& paths) {
  paths.clear();
  GUID guid{};
  if (!parse_guid(interface_class, guid)) return ERROR_INVALID_DATA;
  HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return static_cast<long>(GetLastError());
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, index, &data); ++index) {
    DWORD needed = 0;
    // This first call only asks for the size and is expected to fail, so its result is not looked
    // at; the size check below catches a call that gave no usable answer.
    SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr);
    if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::string buffer(needed, '\0');
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // The field takes the size of the fixed structure, not of the longer buffer that also holds
    // the path.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr)) continue;
    paths.push_back(detail->DevicePath);
  }
  SetupDiDestroyDeviceInfoList(set);
  return ERROR_SUCCESS;
}

}  // namespace platform
