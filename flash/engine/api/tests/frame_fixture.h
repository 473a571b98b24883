// The library started in-process as its load would start it, with the
// stand-in job handler installed and the host callback collecting reports.
#pragma once

#include "api/library.h"
#include "burnkit/burnkit_api.h"
#include "fake_job_handler.h"
#include "handler/single_file_jobs.h"
#include "host_reports.h"

#include <gtest/gtest.h>

#include <string>

namespace k270test {

class LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    library_attach("");
    HostReports::instance().clear();
    OBRN_DL_init_callback(HostReports::callback);
  }
  void TearDown() override {
    OBRN_DL_init_callback(nullptr);
    library_detach();
    FakeJobHandler::instance().uninstall();
    HostReports::instance().clear();
  }
};

// The same with the stand-in handler doing the jobs.
class JobFrameTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    FakeJobHandler::instance().install();
  }
  void open(uint8_t channel) {
    char status[500] = "x";
    ASSERT_EQ(OBRN_DL_open_comm_port(channel, "COM1", "COM1", 115200, status), 0) << status;
  }
  FakeJobHandler& handler() { return FakeJobHandler::instance(); }
};

}  // namespace k270test
