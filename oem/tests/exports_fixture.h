// The exports called in-process against the simulated module, with the
// library loaded as the shared object's load would do it.
#pragma once

#include "MbnServer.h"
#include "OemExports.h"
#include "OemLibrary.h"
#include "platform/stand_in_root.h"
#include "sim/AtModule.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oem_test {

using Settings = std::vector<std::pair<std::string, std::string>>;

class ExportsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_stand_in_root(folder_.path().string());
    sim::install_families(module_);
    sim::install_mbn_server(&module_);
    oem::LoadLibraryState();
  }
  void TearDown() override {
    oem::UnloadLibraryState();
    sim::install_mbn_server(nullptr);
    platform::set_stand_in_root("");
  }
  void apply(const Settings& settings) {
    for (const auto& [key, value] : settings) module_.set_setting(key, value);
  }
  // Every channel of the call is gone and no session is left open. The
  // module's own thread lets go of its last object just after the final
  // delivery, so that is waited for (bounded).
  void expect_channels_released() {
    for (int i = 0; i < 5000 && sim::live_server_objects() != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sim::live_server_objects(), 0);
    EXPECT_FALSE(module_.command_session_open());
  }

  k270test::TempFolder folder_;
  sim::AtModule module_;
};

// Test names from a table row's description.
template <typename Row>
std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

}  // namespace oem_test
