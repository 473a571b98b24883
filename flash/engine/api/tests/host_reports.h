// Collects what the library reports through the host callback, from any
// thread, and lets a test wait for a report (bounded).
#pragma once

#include "burnkit/burnkit_api.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace k270test {

struct HostReport {
  uint8_t channel;
  uint32_t kind;
  std::string text;
};

class HostReports {
 public:
  static HostReports& instance() {
    static HostReports reports;
    return reports;
  }
  static void OBRN_API_CALL callback(uint8_t channel, uint32_t kind, const char* text) {
    HostReports& self = instance();
    std::function<void(const HostReport&)> inside;
    HostReport report{channel, kind, text != nullptr ? text : ""};
    {
      std::lock_guard<std::mutex> guard(self.mutex_);
      self.reports_.push_back(report);
      inside = self.inside_;
    }
    if (inside) inside(report);
    self.changed_.notify_all();
  }

  void clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    reports_.clear();
    inside_ = nullptr;
  }
  // Runs inside the callback, on the thread that reports.
  void on_report(std::function<void(const HostReport&)> action) {
    std::lock_guard<std::mutex> guard(mutex_);
    inside_ = std::move(action);
  }
  // The first report of the kind on the channel, waited for up to 10 s.
  bool wait_for(uint8_t channel, uint32_t kind, HostReport& out) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] {
      for (const HostReport& report : reports_) {
        if (report.channel == channel && report.kind == kind) {
          out = report;
          return true;
        }
      }
      return false;
    });
  }
  std::vector<HostReport> all() {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HostReport> reports_;
  std::function<void(const HostReport&)> inside_;
};

}  // namespace k270test
