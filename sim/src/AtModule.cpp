#include "sim/AtModule.h"

#include "AtReplies.h"
#include "platform/clock.h"

#include <chrono>

namespace sim {

const wchar_t* const kAtServiceId = L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";

AtModule::AtModule() : replies_(default_replies()) { delivery_ = std::thread(&AtModule::DeliveryLoop, this); }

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
  replies_[command_key(command)] = reply;
}

std::string AtModule::reply_for(const std::string& command) const {
  std::lock_guard<std::mutex> guard(lock_);
  const auto found = replies_.find(command_key(command));
  return found != replies_.end() ? found->second : unknown_command_reply();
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
  {
    std::lock_guard<std::mutex> guard(lock_);
    commands_.push_back(bytes);
  }
  changed_.notify_all();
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
