/*
 * Plays the module's side of a test: it works out an answer for each command and delivers
 * completions from its own thread. A caller asks answer_for, queues a callback with schedule, and
 * logs the traffic through record_command and record_reply. DeliveryLoop runs the callbacks one at
 * a time, in the order they were queued, once the platform clock reaches their due time. One mutex
 * guards the shared state, and changed_ wakes both the loop and the wait_for calls. Responders and
 * callbacks run with that mutex released, because they call back into the module.
 */
#include "sim/AtModule.h"

#include "AtReplies.h"
#include "platform/clock.h"

#include "AtScript.h"

#include <chrono>

namespace sim {

const wchar_t* const kAtServiceId = L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

AtModule::AtModule() {
  // These keys skip command_key, so the default table must already hold them in upper case and
  // without a line end, or lookups would miss them.
  for (const auto& [command, reply] : default_replies()) replies_[command] = Answer{reply};
  delivery_ = std::thread(&AtModule::DeliveryLoop, this);
}

// A callback already running is finished before the join returns; callbacks still queued at that
// point are dropped without being run.
AtModule::~AtModule() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  delivery_.join();
}

void AtModule::set_fault(Fault fault, uint32_t delay_ms) {
  std::lock_guard<std::mutex> guard(lock_);
  fault_ = fault;
  delay_ms_ = delay_ms;
  // Only the flag is set here, with no entry in the session log. Setting another fault later
  // leaves the session open until close_session.
  if (fault == Fault::session_already_open) command_session_open_ = true;
}

Fault AtModule::fault() const {
  std::lock_guard<std::mutex> guard(lock_);
  return fault_;
}

uint32_t AtModule::delay_ms() const {
  std::lock_guard<std::mutex> guard(lock_);
  return delay_ms_;
}

void AtModule::set_reply(const std::string& command, const std::string& reply) {
  std::lock_guard<std::mutex> guard(lock_);
  replies_[command_key(command)] = Answer{reply};
}

void AtModule::set_answer(const std::string& command, const Answer& answer) {
  std::lock_guard<std::mutex> guard(lock_);
  replies_[command_key(command)] = answer;
}

void AtModule::add_responder(Responder responder) {
  std::lock_guard<std::mutex> guard(lock_);
  responders_.push_back(std::move(responder));
}

// The first responder to return an answer wins, in the order they were added. Then comes the reply
// table, then the ERROR text.
Answer AtModule::answer_for(const std::string& command) const {
  std::vector<Responder> responders;
  Fault fault;
  uint32_t delay;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Working on a copy lets a responder call setting or set_setting, which take the same
    // non-recursive mutex. State a responder holds by value would be lost with the copy.
    responders = responders_;
    fault = fault_;
    delay = delay_ms_;
  }
  std::optional<Answer> answer;
  // Responders keep their own state and locks; they run outside ours.
  for (const Responder& responder : responders) {
    answer = responder(command);
    if (answer) break;
  }
  if (!answer) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = replies_.find(command_key(command));
    answer = found != replies_.end() ? found->second : Answer{unknown_command_reply()};
  }
  // An answer's own fault beats the module-wide one. With a module-wide delayed_reply of 500 ms, a
  // plain answer with delay 0 gets 500, while one that carries 200 keeps 200.
  if (answer->fault == Fault::none) {
    answer->fault = fault;
    if (answer->delay_ms == 0) answer->delay_ms = delay;
  }
  return *answer;
}

std::string AtModule::reply_for(const std::string& command) const { return answer_for(command).text; }

void AtModule::set_setting(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_[key] = value;
}

std::string AtModule::setting(const std::string& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = settings_.find(key);
  return found != settings_.end() ? found->second : std::string();
}

std::vector<std::string> AtModule::commands() const {
  std::lock_guard<std::mutex> guard(lock_);
  return commands_;
}

std::vector<std::string> AtModule::session_log() const {
  std::lock_guard<std::mutex> guard(lock_);
  return session_log_;
}

bool AtModule::command_session_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return command_session_open_;
}

bool AtModule::data_session_open() const {
  std::lock_guard<std::mutex> guard(lock_);
  return data_session_open_;
}

size_t AtModule::completions_delivered() const {
  std::lock_guard<std::mutex> guard(lock_);
  return delivered_;
}

// The timeout runs in real time, not on the platform clock, so it still expires when a test holds
// that clock still. False means the count was not reached.
bool AtModule::wait_for_commands(size_t count, uint32_t real_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(real_ms), [&] { return commands_.size() >= count; });
}

bool AtModule::wait_for_completions(size_t count, uint32_t real_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(real_ms), [&] { return delivered_ >= count; });
}

bool AtModule::wait_for_delivery_start(size_t ticket, uint32_t real_ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(real_ms), [&] { return started_ >= ticket; });
}

uint32_t AtModule::next_request_id() {
  std::lock_guard<std::mutex> guard(lock_);
  return ++last_request_id_;
}

void AtModule::record_command(const std::string& bytes) {
  std::string transcript;
  {
    std::lock_guard<std::mutex> guard(lock_);
    commands_.push_back(bytes);
    transcript = transcript_file_;
  }
  if (!transcript.empty()) append_transcript_line(transcript, "command", bytes);
  changed_.notify_all();
}

void AtModule::record_reply(const std::string& bytes) {
  std::string transcript;
  {
    // A quick completion may be under way before its command is recorded;
    // the transcript keeps the command first (bounded wait).
    std::unique_lock<std::mutex> guard(lock_);
    // Reply n waits for command n: with two replies recorded, the third waits until three commands
    // are. After two seconds it is recorded regardless.
    changed_.wait_for(guard, std::chrono::seconds(2), [&] { return commands_.size() > replies_recorded_; });
    ++replies_recorded_;
    transcript = transcript_file_;
  }
  if (!transcript.empty()) append_transcript_line(transcript, "reply", bytes);
}

void AtModule::set_transcript_file(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  transcript_file_ = path;
}

bool AtModule::open_session(bool data) {
  std::lock_guard<std::mutex> guard(lock_);
  session_log_.push_back(data ? "open data" : "open command");
  if (fault_ == Fault::session_never_opens) return false;
  (data ? data_session_open_ : command_session_open_) = true;
  return true;
}

void AtModule::close_session(bool data) {
  std::lock_guard<std::mutex> guard(lock_);
  session_log_.push_back(data ? "close data" : "close command");
  (data ? data_session_open_ : command_session_open_) = false;
}

size_t AtModule::schedule(uint32_t delay_ms, std::function<void()> deliver) {
  size_t ticket;
  {
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(Pending{platform::now_ms() + delay_ms, std::move(deliver)});
    // Tickets count up as callbacks are queued and started_ counts up as they begin, both in queue
    // order, which is what lets wait_for_delivery_start compare the two.
    ticket = ++scheduled_;
  }
  changed_.notify_all();
  return ticket;
}

void AtModule::DeliveryLoop() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (stopping_) return;
    // Deliveries go out in order; the first one waits for its time.
    if (!pending_.empty() && platform::now_ms() >= pending_.front().due_ms) {
      std::function<void()> deliver = std::move(pending_.front().deliver);
      pending_.pop_front();
      ++started_;
      changed_.notify_all();
      // The callback may schedule, record or wait on this module, each of which needs lock_.
      // started_ is raised before the call and delivered_ after it, so waiters can tell begun from
      // finished.
      guard.unlock();
      deliver();
      guard.lock();
      ++delivered_;
      changed_.notify_all();
      continue;
    }
    // Short real waits: the clock may be a test's, moved from outside.
    changed_.wait_for(guard, std::chrono::milliseconds(1));
  }
}

}  // namespace sim
