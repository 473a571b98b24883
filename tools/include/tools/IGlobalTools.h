// The tool objects of the device tools library, created by interface id
// through GetToolObject and given back with Release.
//
// Each deliverable selects its copy at build time: K270_TOOLS_FOR_FIRMHAND
// (no serial transport), K270_TOOLS_FOR_SETWRIGHTS (parser with CopyResponse
// only, no queue or pool); neither means the full library.
#pragma once

#include "platform/com.h"

#include <cstdint>
#include <list>
#include <string>

namespace IGlobalTools {

class ILog {
 public:
  virtual ~ILog() {}
  virtual void SetLogPath(const char* path) = 0;
  virtual void Write(int level, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      = 0;
  virtual uint32_t Release() = 0;
  virtual uint32_t AddRef() = 0;
};

class ILogEx {
 public:
  virtual ~ILogEx() {}
  virtual void SetLogPath(const char* path) = 0;
  virtual void Write(int level, const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 3, 4)))
#endif
      = 0;
  virtual void Release() = 0;
};

class IDeviceMsg {
 public:
  virtual ~IDeviceMsg() {}
  virtual HRESULT Open(int portNumber) = 0;
  virtual HRESULT SendAndReceive(const char* data, int length, std::string& reply) = 0;
  virtual HRESULT Send(const char* data, int length) = 0;
  virtual HRESULT Receive(std::string& reply) = 0;
  virtual int Close() = 0;
  virtual void Release() = 0;
};

class IAtParser {
 public:
  virtual ~IAtParser() {}
  virtual void CopyResponse(const char* buffer, uint32_t length, std::string& out) = 0;
#ifndef K270_TOOLS_FOR_SETWRIGHTS
  virtual std::string KeepChars(std::string text, std::string set) = 0;
  virtual std::string RemoveChars(std::string text, std::string set) = 0;
  virtual std::string HexToDec(std::string text) = 0;
  virtual void Split(std::string text, std::string separator, std::list<std::string>& parts) = 0;
  virtual std::string GetBetween(std::string text, std::string begin, std::string end) = 0;
#endif
  virtual void Release() = 0;
};

class IMbimChannel {
 public:
  virtual ~IMbimChannel() {}
  virtual HRESULT Open() = 0;
  virtual HRESULT ExecuteCmd(const char* command, int length, std::string& reply, IAtParser* parser,
                             const wchar_t* serviceId, uint32_t commandId) = 0;
  virtual HRESULT OpenSession(const wchar_t* serviceId) = 0;
  virtual HRESULT SendData(const char* data, int length, uint32_t commandId) = 0;
  virtual HRESULT RecvData(std::string& reply) = 0;
  virtual void CloseSession() = 0;
  virtual HRESULT OpenDataSession(const wchar_t* serviceId) = 0;
  virtual HRESULT RecvOnDataSession(std::string& reply) = 0;
  virtual void CloseDataSession() = 0;
  virtual void Release() = 0;
};

// A caller's job for a queue or pool: Run once and then Release when
// executed, Release alone when discarded unrun.
class IThreadJob {
 public:
  virtual ~IThreadJob() {}
  virtual void Run() = 0;
  virtual void Release() = 0;
};

class IThreadQueue {
 public:
  virtual ~IThreadQueue() {}
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual void Post(IThreadJob* job) = 0;
  virtual void Release() = 0;
};

class IThreadPools {
 public:
  virtual ~IThreadPools() {}
  virtual bool Post(IThreadJob* job) = 0;
  virtual bool Start() = 0;
  virtual bool Stop() = 0;
  virtual void Release() = 0;
};

}  // namespace IGlobalTools

// Interface identifiers.
extern const GUID IID_IDeviceMsg;
extern const GUID IID_ILog;
extern const GUID IID_IMbimChannel;
extern const GUID IID_IAtParser;
extern const GUID IID_ILogEx;
extern const GUID IID_IThreadQueue;
extern const GUID IID_IThreadPools;

// The library's own failure result.
constexpr HRESULT kToolFailure = static_cast<HRESULT>(0x80004005UL);

// Creates the object behind interface id into *out; false (out untouched)
// for an id this copy does not offer.
bool GetToolObject(const GUID& id, void** out);
