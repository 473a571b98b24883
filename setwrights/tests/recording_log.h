// A logger that keeps its lines, for tests that check what a run reports.
#pragma once

#include "tools/IGlobalTools.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace setwrights_test {

class RecordingLog final : public IGlobalTools::ILog {
 public:
  struct Line {
    int level;
    std::string text;
  };

  void SetLogPath(const char*) override {}
  void Write(int level, const char* format, ...) override {
    char buffer[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    lines_.push_back(Line{level, buffer});
  }
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override { return --count_; }

  const std::vector<Line>& lines() const { return lines_; }
  uint32_t count() const { return count_; }
  // Whether some line at this level holds the text.
  bool has(int level, const std::string& text) const {
    for (const Line& line : lines_) {
      if (line.level == level && line.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::vector<Line> lines_;
  uint32_t count_ = 1;
};

}  // namespace setwrights_test
