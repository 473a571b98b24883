// Time a conversation would take on a real link: bytes cost 1/rate each, and
// every answer starts a turnaround latency after the request ended. It keeps
// account only; the simulated target hands bytes over at once.
#pragma once

#include <cstdint>

namespace sim {

class LinkModel {
 public:
  // bytes_per_second 0: unlimited.
  LinkModel(double bytes_per_second = 0, double latency_seconds = 0)
      : rate_(bytes_per_second), latency_(latency_seconds) {}

  void host_sent(uint64_t bytes) { busy_ += cost(bytes); }
  void target_answered(uint64_t bytes) { busy_ += latency_ + cost(bytes); }

  double seconds() const { return busy_; }
  double rate() const { return rate_; }
  double latency() const { return latency_; }
  void reset() { busy_ = 0; }

 private:
  double cost(uint64_t bytes) const { return rate_ > 0 ? static_cast<double>(bytes) / rate_ : 0; }
  double rate_;
  double latency_;
  double busy_ = 0;
};

}  // namespace sim
