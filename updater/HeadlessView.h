// The dialog without a window: it keeps every update, and prints each as a
// line when given a stream ("hide", "text <id> <text>", "progress <n>",
// "message <text>").
#pragma once

#include "DialogView.h"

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
  void SetProgress(int position) override { Record("progress " + std::to_string(position)); }
  void ShowMessage(const std::string& text) override { Record("message " + text); }

  const std::vector<std::string>& updates() const { return updates_; }

 private:
  void Record(const std::string& line) {
    updates_.push_back(line);
    if (out_ != nullptr) *out_ << line << "\n";
  }
  std::ostream* out_;
  std::vector<std::string> updates_;
};
