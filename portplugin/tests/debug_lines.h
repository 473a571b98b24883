// The plug-in's debug output lines, caught while a test runs.
#pragma once

#include "platform/debug_output.h"

#include <string>
#include <vector>

namespace portkeeptest {

// Catches debug lines for as long as it lives. The tap is called with the text alone, so the lines
// go into one static list that all instances share: constructing another clears it. The destructor
// puts the previous tap back, so nested instances must end in reverse order.
class DebugLines {
 public:
  DebugLines() {
    lines().clear();
    previous_ = platform::set_debug_output_tap(&catch_line);
  }
  ~DebugLines() { platform::set_debug_output_tap(previous_); }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  const std::vector<std::string>& all() const { return lines(); }
  // The whole text has to be equal, with any line end it carries.
  bool has(const std::string& line) const {
    for (const std::string& seen : lines()) {
      if (seen == line) return true;
    }
    return false;
  }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> caught;
    return caught;
  }
  static void catch_line(const char* text) { lines().push_back(text); }

  platform::DebugOutputTap previous_ = nullptr;
};

}  // namespace portkeeptest
