// The simulated module's AT service: answers AT commands from a table,
// records every command and session change, and plays scripted faults. Its
// completions are delivered on its own thread, timed by the platform clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

enum class Fault {
  none,
  completion_before_request_id,  // the completion is under way before SetCommand returns its id
  delayed_reply,                 // the completion comes delay_ms after SetCommand
  mismatched_request_id,         // the completion names another request
  failure_status,                // the completion reports a failure
  empty_data,                    // the completion carries no bytes
  no_interface,                  // no mobile broadband interface is present
  unknown_service,               // the AT device service is not offered
  session_never_opens,           // a session open is never completed
  session_already_open,          // the command session is open before anyone asks
};

// The AT device service's identifier, as the API hands it around.
extern const wchar_t* const kAtServiceId;

class AtModule {
 public:
  AtModule();
  ~AtModule();
  AtModule(const AtModule&) = delete;
  AtModule& operator=(const AtModule&) = delete;

  void set_fault(Fault fault, uint32_t delay_ms = 0);
  Fault fault() const;
  uint32_t delay_ms() const;
  // Replaces the answer to one command (matched without case, line end cut).
  void set_reply(const std::string& command, const std::string& reply);
  // The answer the table gives for these command bytes.
  std::string reply_for(const std::string& command) const;

  // What the module saw: every command's exact bytes, every session change
  // ("open command", "close command", "open data", "close data").
  std::vector<std::string> commands() const;
  std::vector<std::string> session_log() const;
  bool command_session_open() const;
  bool data_session_open() const;

  size_t completions_delivered() const;
  // Real-time waits for the tests' own synchronisation (bounded).
  bool wait_for_commands(size_t count, uint32_t real_ms) const;
  bool wait_for_completions(size_t count, uint32_t real_ms) const;

  // The device side, used by the Mobile Broadband stand-in.
  uint32_t next_request_id();
  void record_command(const std::string& bytes);
  // Returns false when the session open will never complete.
  bool open_session(bool data);
  void close_session(bool data);
  // Runs deliver on the module's thread, in order, once the platform clock
  // reaches now + delay_ms; returns the delivery's ticket.
  size_t schedule(uint32_t delay_ms, std::function<void()> deliver);
  // Blocks (bounded, real time) until the delivery of ticket has started.
  bool wait_for_delivery_start(size_t ticket, uint32_t real_ms) const;

 private:
  struct Pending {
    uint64_t due_ms;
    std::function<void()> deliver;
  };
  void DeliveryLoop();

  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> commands_;
  std::vector<std::string> session_log_;
  bool command_session_open_ = false;
  bool data_session_open_ = false;
  Fault fault_ = Fault::none;
  uint32_t delay_ms_ = 0;
  uint32_t last_request_id_ = 0;
  std::deque<Pending> pending_;
  size_t scheduled_ = 0;
  size_t started_ = 0;
  size_t delivered_ = 0;
  bool stopping_ = false;
  std::thread delivery_;
};

// Makes the Mobile Broadband classes answer from module (posix: registers
// them with the COM stand-in); null takes them away again.
void install_mbn_server(AtModule* module);

}  // namespace sim
