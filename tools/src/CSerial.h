// AT commands over a numbered COM port at 115,200 baud.
#pragma once

#include "tools/IGlobalTools.h"
#include "platform/serial_port.h"

// Holds one port and its open flag behind IDeviceMsg. The private destructor keeps outside code
// from deleting an object or placing it on the stack, so callers must give it up through Release.
class CSerial final : public IGlobalTools::IDeviceMsg {
 public:
  HRESULT Open(int portNumber) override;
  HRESULT SendAndReceive(const char* data, int length, std::string& reply) override;
  HRESULT Send(const char* data, int length) override;
  HRESULT Receive(std::string& reply) override;
  int Close() override;
  void Release() override;

 private:
  ~CSerial() override = default;
  size_t WriteBytes(const char* data, int length);
  size_t ReadBytes(std::string& buffer, size_t maximum);

  platform::ComPort port_;
  bool open_ = false;
};
