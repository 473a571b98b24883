// The dialog without a window: it keeps every update, and prints each as a
// line when given a stream ("hide", "text <id> <text>", "progress <n>",
// "message <text>", "close"). The update run's threads write to it, so every
// update is taken under a lock.
#pragma once

#include "DialogView.h"

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

class HeadlessView final : public DialogView {
 public:
  explicit HeadlessView(std::ostream* out = nullptr) : out_(out) {}
  void Hide() override { Record("hide"); }
  void SetControlText(int id, const std::string& text) override {
    Record("text " + std::to_string(id) + " " + text);
  }
  void SetProgress(int position) override {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = position;
    RecordLocked("progress " + std::to_string(position));
  }
  int GetProgress() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return progress_;
  }
  void ShowMessage(const std::string& text) override { Record("message " + text); }
  void PostClose() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    RecordLocked("close");
    closed_signal_.notify_all();
  }

  // The modal loop's stand-in: returns once the close was posted.
  void WaitForClose() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_signal_.wait(lock, [this] { return closed_; });
  }

  std::vector<std::string> updates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return updates_;
  }

 private:
  void Record(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    RecordLocked(line);
  }
  void RecordLocked(const std::string& line) {
    updates_.push_back(line);
    if (out_ != nullptr) *out_ << line << "\n";
  }
  std::ostream* out_;
  mutable std::mutex mutex_;
  std::condition_variable closed_signal_;
  bool closed_ = false;
  int progress_ = 0;
  std::vector<std::string> updates_;
};
