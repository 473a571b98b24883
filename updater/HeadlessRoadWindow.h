// The road's side of the headless dialog: posted messages are handled in
// order on a thread of its own, as the dialog's thread would, and every post
// and control change is kept and printed ("post 0x505 0", "show 1013",
// "enable 1012").
#pragma once

#include "RoadWindow.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// One mutex guards the queue, the flags, the handler and the record. One condition variable serves
// both the dispatch thread and WaitForIdle, hence notify_all throughout.
class HeadlessRoadWindow final : public RoadWindow {
 public:
  using Handler = std::function<void(unsigned message, uintptr_t wparam, intptr_t lparam)>;

  explicit HeadlessRoadWindow(std::ostream* out = nullptr) : out_(out), thread_([this] { Dispatch(); }) {}
  // Handles what is queued, then stops.
  ~HeadlessRoadWindow() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  HeadlessRoadWindow(const HeadlessRoadWindow&) = delete;
  HeadlessRoadWindow& operator=(const HeadlessRoadWindow&) = delete;

  // A message dispatched while no handler is set is taken off the queue and dropped, so set the
  // handler before the first post.
  void SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handler_ = std::move(handler);
  }

  void Post(unsigned message, uintptr_t wparam, intptr_t lparam) override {
    std::lock_guard<std::mutex> lock(mutex_);
    char line[64];
    // The line shows the message and wparam; lparam reaches the handler but is not recorded.
    std::snprintf(line, sizeof line, "post 0x%X %lu", message, static_cast<unsigned long>(wparam));
    RecordLocked(line);
    queue_.push_back(Message{message, wparam, lparam});
    changed_.notify_all();
  }
  void ShowControl(int id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    RecordLocked("show " + std::to_string(id));
  }
  void EnableControl(int id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    RecordLocked("enable " + std::to_string(id));
  }

  // Waits until every posted message has been handled.
  void WaitForIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough, since the last message leaves it before its handler runs.
    // Calling this from a handler would never return, because busy_ stays true until that handler
    // ends.
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  }

  std::vector<std::string> updates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updates_;
  }

 private:
  struct Message {
    unsigned message;
    uintptr_t wparam;
    intptr_t lparam;
  };

  void Dispatch() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // Reached with an empty queue only when stopping, so messages posted by a handler during
      // shutdown are still handled.
      if (queue_.empty()) return;
      const Message next = queue_.front();
      queue_.pop_front();
      busy_ = true;
      // Copied under the lock, so SetHandler may replace the handler while this call runs.
      Handler handler = handler_;
      // The handler runs unlocked because it may post or change controls itself, which takes the
      // same mutex.
      lock.unlock();
      if (handler) handler(next.message, next.wparam, next.lparam);
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }

  // The caller must hold mutex_.
  void RecordLocked(const std::string& line) {
    updates_.push_back(line);
    if (out_ != nullptr) *out_ << line << "\n";
  }

  // Not owned; when set, it must outlive this object.
  std::ostream* out_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> queue_;
  Handler handler_;
  bool busy_ = false;
  bool stopping_ = false;
  std::vector<std::string> updates_;
  // Declared last, so the thread starts only after the members that Dispatch uses have been built.
  std::thread thread_;
};
