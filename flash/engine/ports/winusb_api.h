// The parts of the WinUSB driver interface the WinUSB port uses: its entry
// point types and the records they fill. Shared with the simulator's stand-in
// of winusb.dll, which must agree on every layout.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdint>

namespace winusb {

// Declares the WinUSB records, constants and function types by hand, so that callers can look up
// the entry points of winusb.dll at run time. Initialize turns an open device handle into an
// interface handle, and GetAssociatedInterface yields handles for further interfaces. The query
// calls then find the pipes, whose PipeId goes to the policy, read, write and flush calls. Handles
// obtained either way are given back with Free.
typedef void* InterfaceHandle;

#pragma pack(push, 1)
// 18 bytes without padding, as the device sends them, so GetDescriptor can fill the record
// directly.
struct DeviceDescriptor {
  uint8_t bLength;
  uint8_t bDescriptorType;
  uint16_t bcdUSB;
  uint8_t bDeviceClass;
  uint8_t bDeviceSubClass;
  uint8_t bDeviceProtocol;
  uint8_t bMaxPacketSize0;
  uint16_t idVendor;
  uint16_t idProduct;
  uint16_t bcdDevice;
  uint8_t iManufacturer;
  uint8_t iProduct;
  uint8_t iSerialNumber;
  uint8_t bNumConfigurations;
};

// Nine bytes. Pipe indexes for QueryPipe run from 0 to bNumEndpoints - 1; the control endpoint is
// not counted.
struct InterfaceDescriptor {
  uint8_t bLength;
  uint8_t bDescriptorType;
  uint8_t bInterfaceNumber;
  uint8_t bAlternateSetting;
  uint8_t bNumEndpoints;
  uint8_t bInterfaceClass;
  uint8_t bInterfaceSubClass;
  uint8_t bInterfaceProtocol;
  uint8_t iInterface;
};
#pragma pack(pop)

enum PipeType : int { PIPE_CONTROL = 0, PIPE_ISOCHRONOUS = 1, PIPE_BULK = 2, PIPE_INTERRUPT = 3 };

// Left out of the packing on purpose of layout: MaximumPacketSize sits at offset 6 and the size is
// 12. Packed it would be offset 5 and size 8, and QueryPipe would write past the end.
struct PipeInformation {
  PipeType PipeType;
  uint8_t PipeId;
  uint16_t MaximumPacketSize;
  uint8_t Interval;
};

constexpr uint8_t kDeviceDescriptorType = 1;
constexpr ULONG kPipeTransferTimeout = 3;  // pipe policy: time-out in ms
constexpr uint8_t kClassCommunication = 0x02;
constexpr uint8_t kClassCdcData = 0x0A;
// Bit of PipeId: 0x81 has it and is read from, 0x02 lacks it and is written to.
constexpr uint8_t kPipeDirectionIn = 0x80;

// WINAPI must stay on these types: on 32-bit x86 a wrong calling convention unbalances the stack.
typedef BOOL(WINAPI* Initialize)(HANDLE device, InterfaceHandle* handle);
typedef BOOL(WINAPI* GetDescriptor)(InterfaceHandle handle, UCHAR type, UCHAR index, USHORT language, PUCHAR buffer,
                                    ULONG length, PULONG transferred);
typedef BOOL(WINAPI* GetAssociatedInterface)(InterfaceHandle handle, UCHAR index, InterfaceHandle* associated);
typedef BOOL(WINAPI* QueryInterfaceSettings)(InterfaceHandle handle, UCHAR alternate, InterfaceDescriptor* out);
typedef BOOL(WINAPI* QueryDeviceInformation)(InterfaceHandle handle, ULONG type, PULONG length, PVOID buffer);
typedef BOOL(WINAPI* QueryPipe)(InterfaceHandle handle, UCHAR alternate, UCHAR index, PipeInformation* out);
typedef BOOL(WINAPI* GetPipePolicy)(InterfaceHandle handle, UCHAR pipe, ULONG policy, PULONG length, PVOID value);
typedef BOOL(WINAPI* SetPipePolicy)(InterfaceHandle handle, UCHAR pipe, ULONG policy, ULONG length, PVOID value);
typedef BOOL(WINAPI* ReadPipe)(InterfaceHandle handle, UCHAR pipe, PUCHAR buffer, ULONG length, PULONG transferred,
                               LPOVERLAPPED overlapped);
typedef BOOL(WINAPI* WritePipe)(InterfaceHandle handle, UCHAR pipe, PUCHAR buffer, ULONG length, PULONG transferred,
                                LPOVERLAPPED overlapped);
typedef BOOL(WINAPI* FlushPipe)(InterfaceHandle handle, UCHAR pipe);
typedef BOOL(WINAPI* Free)(InterfaceHandle handle);

}  // namespace winusb

#endif
