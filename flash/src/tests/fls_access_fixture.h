// A fixture for the access layer's tests: sample images in a temporary
// folder, the layer's log lines collected, and every channel and the cache
// emptied afterwards (the layer's tables outlive a test).
#pragma once

#include "fls_access.h"

#include "file_test_helpers.h"
#include "fls2_samples.h"
#include "temp_folder.h"

#include "platform/debug_output.h"
#include "util_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace k270test {

inline std::vector<std::string>& access_log_lines() {
  static std::vector<std::string> lines;
  return lines;
}

class FlsAccessTest : public testing::Test {
 protected:
  void SetUp() override {
    access_log_lines().clear();
    previous_tap_ = platform::set_debug_output_tap([](const char* text) { access_log_lines().emplace_back(text); });
    set_module_verbosity(3, 2);
  }
  void TearDown() override {
    for (int channel = 0; channel < kFlsAccessChannelCount; ++channel) fls_access_close(static_cast<uint8_t>(channel));
    EXPECT_TRUE(fls_access_close_all());
    set_module_verbosity(3, 0);
    platform::set_debug_output_tap(previous_tap_);
  }

  std::string image(const std::string& name, const Bytes& bytes) {
    const std::string path = folder_ / name;
    write_bytes(path, bytes);
    return path;
  }
  std::string full_image_file() { return image("img.fls", full_image().bytes); }

  // The collected lines, each without the logger's "[tick] " prefix.
  static std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    for (const std::string& line : access_log_lines()) {
      const std::string::size_type end = line.find("] ");
      lines.push_back(line[0] == '[' && end != std::string::npos ? line.substr(end + 2) : line);
    }
    return lines;
  }
  static void clear_log() { access_log_lines().clear(); }

  TempFolder folder_;

 private:
  platform::DebugOutputTap previous_tap_ = nullptr;
};

}  // namespace k270test
