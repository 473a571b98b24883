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
#include <optional>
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
  no_reply,                      // the completion never comes
};

// How the module answers one command: the reply bytes and how they travel.
struct Answer {
  std::string text;
  Fault fault = Fault::none;
  uint32_t delay_ms = 0;
};

// A command family with state of its own (security access, carrier
// selection, configuration): asked before the reply table; nullopt passes
// the command on.
using Responder = std::function<std::optional<Answer>(const std::string& command)>;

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
  // Replaces the answer to one command with a reply that travels with its
  // own fault (error_reply texts, failure status, no reply, delay).
  void set_answer(const std::string& command, const Answer& answer);
  void add_responder(Responder responder);
  // The answer for these command bytes: the responders first, then the
  // table; the module-wide fault applies where the answer names none.
  Answer answer_for(const std::string& command) const;
  // The reply text alone.
  std::string reply_for(const std::string& command) const;

  // Named settings a family reads (from a test, or the script file under
  // Wine); empty when not set.
  void set_setting(const std::string& key, const std::string& value);
  std::string setting(const std::string& key) const;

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
  // A reply on its way to the host (the transcript file notes it).
  void record_reply(const std::string& bytes);
  // Appends every command and reply to this file from now on.
  void set_transcript_file(const std::string& path);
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
  std::map<std::string, Answer> replies_;
  std::vector<Responder> responders_;
  std::map<std::string, std::string> settings_;
  std::string transcript_file_;
  std::vector<std::string> commands_;
  size_t replies_recorded_ = 0;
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

// Adds every stateful command family the module knows (sim/src/AtFamilies.cpp).
void install_families(AtModule& module);

// The module of the in-process server under Wine reads a script named by
// K270_SIM_AT_SCRIPT, a line each:
//   reply <command>\t<reply>[\t<fault name>\t<delay ms>]
//   set <key>\t<value>
// with \r, \n, \t and \\ escaped; and appends each command and each
// delivered reply to the file named by K270_SIM_AT_TRANSCRIPT as
// "<process id> <ms> command|reply <escaped bytes>" lines.
bool load_script(AtModule& module, const std::string& path, std::string& error);
std::string escape_bytes(const std::string& bytes);
std::string unescape_bytes(const std::string& text);
const char* fault_name(Fault fault);
// The fault of a name that fault_name gives; false for an unknown name.
bool fault_from_name(const std::string& name, Fault& fault);

// Makes the Mobile Broadband classes answer from module (posix: registers
// them with the COM stand-in; Windows: class objects of the calling thread's
// apartment, which must have started COM); null takes them away again.
void install_mbn_server(AtModule* module);

}  // namespace sim
