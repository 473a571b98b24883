/*
 * Turns the flasher's raw output into triggers. Feed collects characters into the current line and
 * calls Scan at each line end, at an overlong line and at the end of the piece. The line and its
 * set of seen triggers last between calls, so one watcher must serve one output stream, fed in
 * order.
 */
#include "FlasherOutput.h"

namespace {

constexpr FlasherTrigger kTriggers[] = {FlasherTrigger::reboot,  FlasherTrigger::synchronized,
                                        FlasherTrigger::downloading, FlasherTrigger::success,
                                        FlasherTrigger::finished, FlasherTrigger::failed};

// A line without an end is cut to its tail past this size; the tail is long
// enough for any trigger to span the cut.
constexpr size_t kMaxLine = 4096;
constexpr size_t kKeptTail = 64;

}  // namespace

const char* TriggerText(FlasherTrigger trigger) {
  switch (trigger) {
    case FlasherTrigger::reboot: return "Please reboot your phone device";
    case FlasherTrigger::synchronized: return "Device synchronized";
    case FlasherTrigger::downloading: return "Downloading files (1)";
    case FlasherTrigger::success: return "Success";
    case FlasherTrigger::finished: return "Total time was";
    case FlasherTrigger::failed: return "failed";
  }
  return "";
}

// Searches the whole line again each time, case-sensitively. Triggers found in one scan come out
// in kTriggers order, not in text order.
void FlasherOutputWatcher::Scan(std::vector<FlasherTrigger>& out) {
  for (FlasherTrigger trigger : kTriggers) {
    if (seen_in_line_.count(trigger) == 0 && line_.find(TriggerText(trigger)) != std::string::npos) {
      seen_in_line_.insert(trigger);
      out.push_back(trigger);
    }
  }
}

std::vector<FlasherTrigger> FlasherOutputWatcher::Feed(const char* data, size_t size) {
  std::vector<FlasherTrigger> out;
  for (size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\n' || c == '\r') {
      Scan(out);
      line_.clear();
      seen_in_line_.clear();
      continue;
    }
    line_ += c;
    if (line_.size() > kMaxLine) {
      Scan(out);
      // At 4097 characters the first 4033 go. The seen set stays, so a trigger left in the tail is
      // not reported twice.
      line_.erase(0, line_.size() - kKeptTail);
    }
  }
  Scan(out);
  return out;
}
