// A stand-in of the MBIM port library: a command sent through it is answered
// by the simulated module, and the answer is handed out when the library is
// asked for the response. Each open gets a fresh module, set up from the
// script named by K270_SIM_AT_SCRIPT; commands and delivered replies go to
// the transcript named by K270_SIM_AT_TRANSCRIPT.
//
// Faults of an answer: failure_status makes the send fail, no_reply never
// answers, delayed_reply answers delay_ms after the send. The module
// setting "relay_open" set to a number makes the open answer that number.
#include "sim/AtModule.h"

#include "platform/clock.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#ifdef _WIN32
#include <windows.h>
#define RELAY_CALL __stdcall
#define RELAY_EXPORT
#else
#define RELAY_CALL
#define RELAY_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr int kResponseSize = 1024;
constexpr int kNotYet = 1;
constexpr int kSendFailed = static_cast<int>(0x80004005u);

std::string environment(const char* name) {
#ifdef _WIN32
  char value[1024] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length == 0 || length >= sizeof value ? "" : std::string(value, length);
#else
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
#endif
}

struct Relay {
  sim::AtModule module;
  bool waiting = false;  // an answer is on its way
  bool never = false;    // the module stays silent
  uint64_t due_ms = 0;
  std::string reply;
};

}  // namespace

extern "C" {

RELAY_EXPORT int RELAY_CALL MBIM_DllOpen(void** handle) {
  if (handle == nullptr) return -1;
  auto relay = std::make_unique<Relay>();
  sim::install_families(relay->module);
  const std::string script = environment("K270_SIM_AT_SCRIPT");
  std::string error;
  if (!script.empty() && !sim::load_script(relay->module, script, error)) return -2;
  const std::string transcript = environment("K270_SIM_AT_TRANSCRIPT");
  if (!transcript.empty()) relay->module.set_transcript_file(transcript);
  const std::string open_result = relay->module.setting("relay_open");
  if (!open_result.empty() && std::atoi(open_result.c_str()) < 0) return std::atoi(open_result.c_str());
  *handle = relay.release();
  return 0;
}

RELAY_EXPORT int RELAY_CALL MBIM_DllClose(void* handle) {
  delete static_cast<Relay*>(handle);
  return 0;
}

RELAY_EXPORT int RELAY_CALL MBIMPort_Send(void* handle, const char* command, int length) {
  auto* relay = static_cast<Relay*>(handle);
  if (relay == nullptr || command == nullptr || length < 0) return kSendFailed;
  const std::string bytes(command, static_cast<size_t>(length));
  relay->module.record_command(bytes);
  const sim::Answer answer = relay->module.answer_for(bytes);
  if (answer.fault == sim::Fault::failure_status) return kSendFailed;
  relay->waiting = true;
  relay->never = answer.fault == sim::Fault::no_reply;
  relay->due_ms = platform::now_ms() + (answer.fault == sim::Fault::delayed_reply ? answer.delay_ms : 0);
  relay->reply = answer.text;
  return 0;
}

// buffer holds kResponseSize bytes.
RELAY_EXPORT int RELAY_CALL MBIMPort_GetResponse(void* handle, char* buffer, int* length) {
  auto* relay = static_cast<Relay*>(handle);
  if (relay == nullptr || buffer == nullptr || length == nullptr) return -1;
  if (!relay->waiting || relay->never || platform::now_ms() < relay->due_ms) return kNotYet;
  const size_t size = relay->reply.size() < kResponseSize ? relay->reply.size() : kResponseSize;
  std::memcpy(buffer, relay->reply.data(), size);
  *length = static_cast<int>(size);
  relay->module.record_reply(relay->reply.substr(0, size));
  relay->waiting = false;
  return 0;
}

}
