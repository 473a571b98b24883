// AT mode of a channel through the job table, as the exports reach it,
// against the simulated module's AT service behind the emulated port: the
// host's commands reach the module, its replies reach the host as AT data,
// the refusals, and an abort that takes the port out of AT mode.
#include "handler/sfh.h"
#include "handler/sfh_calls.h"
#include "handler/sfh_job_table.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fake_clock.h"
#include "sim/AtModule.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

using testing::Contains;

constexpr uint8_t kChannel = 4;

const SingleFileJobs& table() {
  static const SingleFileJobs jobs = sfh_job_table();
  return jobs;
}

std::vector<std::string> g_at_data;
void OBRN_CDECL on_host(uint8_t, uint32_t kind, const char* text) {
  if (kind == HOST_AT_DATA) g_at_data.push_back(text != nullptr ? text : "");
}

// The module's AT service behind the emulated port: a command line (up to
// its CR) is answered from the service's table.
struct AtPort {
  static inline sim::AtModule* module = nullptr;
  static inline std::string line;
  static inline std::deque<uint8_t> to_host;
  static inline std::string sent;

  static void tx(uint8_t, const uint8_t* data, uint32_t size, uint32_t* written) {
    for (uint32_t i = 0; i < size; ++i) {
      const char c = static_cast<char>(data[i]);
      sent.push_back(c);
      line.push_back(c);
      if (c == '\r') {
        module->record_command(line);
        const std::string reply = "\r\n" + module->reply_for(line) + "\r\n";
        to_host.insert(to_host.end(), reply.begin(), reply.end());
        line.clear();
      }
    }
    *written = size;
  }
  static void rx(uint8_t, uint8_t* buffer, uint32_t size, uint32_t* read) {
    uint32_t n = 0;
    while (n < size && !to_host.empty()) {
      buffer[n++] = to_host.front();
      to_host.pop_front();
    }
    *read = n;
  }
  static uint32_t rx_avail(uint8_t) { return static_cast<uint32_t>(to_host.size()); }
};

class AtMode : public testing::Test {
 protected:
  void SetUp() override {
    params_reset();
    engine_connect_hooks();
    g_at_data.clear();
    host_set_callback(on_host);
    AtPort::module = &module_;
    AtPort::line.clear();
    AtPort::to_host.clear();
    AtPort::sent.clear();
    module_.set_reply("ATI", "K270 SIM\r\n\r\nOK");
    char status[kStatusTextSize];
    PARAM_set(21, reinterpret_cast<intptr_t>(&AtPort::tx), status);
    PARAM_set(22, reinterpret_cast<intptr_t>(&AtPort::rx), status);
    PARAM_set(23, reinterpret_cast<intptr_t>(&AtPort::rx_avail), status);
    PARAM_set(24, 1, status);
    EngineLock lock;
    ASSERT_EQ(SFH_open_comm_port(kChannel, "COM2", "COM2", 115200, status_), kSfhAccepted) << status_;
  }
  void TearDown() override {
    EngineLock lock;
    SFH_close_comm_port(kChannel, status_);
    SFH_stop_all();
    BOOT_stop_all();
    COMM_stop_all();
    host_set_callback(nullptr);
    params_reset();
    AtPort::module = nullptr;
  }
  // Worker passes until the host got AT data (or a bounded number of them).
  std::vector<std::string> pass_for_at_data() {
    for (int i = 0; i < 200 && g_at_data.empty(); ++i) {
      EngineLock lock;
      ENGINE_pass();
      clock_.advance(1);
    }
    return g_at_data;
  }
  uint32_t send(const char* text, char* status) {
    return table().AT_send(kChannel, reinterpret_cast<const uint8_t*>(text),
                           static_cast<uint16_t>(std::string(text).size()), status);
  }

  k270test::FakeClock clock_{5000};
  sim::AtModule module_;
  char status_[kChannelStatusSize] = {0};
};

TEST_F(AtMode, CommandsReachTheModuleAndItsRepliesTheHost) {
  char status[kChannelStatusSize];
  {
    EngineLock lock;
    ASSERT_EQ(table().start_AT_mode(kChannel, status), 0) << status;
    EXPECT_EQ(SFH_record(kChannel)->state, SFH_AT_MODE);
    ASSERT_EQ(send("ATI\r", status), 0) << status;
  }
  const std::vector<std::string> data = pass_for_at_data();
  EXPECT_THAT(module_.commands(), Contains("ATI\r"));
  ASSERT_FALSE(data.empty());
  std::string all;
  for (const std::string& d : data) all += d;
  EXPECT_EQ(all, "\r\nK270 SIM\r\n\r\nOK\r\n");
  EngineLock lock;
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_AT_MODE);  // the machine leaves AT mode alone
  ASSERT_EQ(table().stop_AT_mode(kChannel, status), 0) << status;
  EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
}

struct AtRefusal {
  const char* name;
  uint32_t state;  // the channel's state before the call
  int call;        // 0 start, 1 stop, 2 send
  uint8_t channel;
  const char* text;
};

const AtRefusal kAtRefusals[] = {
    {"start_while_busy", SFH_BOOT_DISPATCH, 0, kChannel, "Channel 4 is not in idle. Nothing done."},
    {"start_twice", SFH_AT_MODE, 0, kChannel, "Channel 4 is not in idle. Nothing done."},
    {"stop_when_idle", SFH_IDLE, 1, kChannel, "Channel 4 is not in AT mode. Nothing done."},
    {"send_when_idle", SFH_IDLE, 2, kChannel, "Channel 4 is not in AT mode. Nothing done."},
    {"start_unknown_channel", SFH_IDLE, 0, 9, "Channel number 9 is outside the valid range."},
    {"stop_unknown_channel", SFH_IDLE, 1, 9, "Channel number 9 is outside the valid range."},
    {"send_unknown_channel", SFH_IDLE, 2, 9, "Channel number 9 is outside the valid range."},
};

class AtModeRefusal : public AtMode, public testing::WithParamInterface<AtRefusal> {};

TEST_P(AtModeRefusal, RefusesWithItsTextAndChangesNothing) {
  const AtRefusal& c = GetParam();
  EngineLock lock;
  SFH_record(kChannel)->state = c.state;
  char status[kChannelStatusSize] = "stale";
  int answer = 0;
  const uint8_t at[] = {'A', 'T', '\r'};
  switch (c.call) {
    case 0: answer = table().start_AT_mode(c.channel, status); break;
    case 1: answer = table().stop_AT_mode(c.channel, status); break;
    default: answer = table().AT_send(c.channel, at, 3, status); break;
  }
  EXPECT_EQ(answer, 2);
  EXPECT_STREQ(status, c.text);
  EXPECT_EQ(SFH_record(kChannel)->state, c.state);
  EXPECT_EQ(AtPort::sent, "");
  SFH_record(kChannel)->state = SFH_IDLE;
}

INSTANTIATE_TEST_SUITE_P(Calls, AtModeRefusal, testing::ValuesIn(kAtRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// An abort in AT mode takes the port out of it: what the module sends then
// is no longer handed to the host as AT data.
TEST_F(AtMode, AbortLeavesAtMode) {
  char status[kChannelStatusSize];
  {
    EngineLock lock;
    ASSERT_EQ(table().start_AT_mode(kChannel, status), 0);
    ASSERT_EQ(table().abort(kChannel), 0);
    EXPECT_EQ(SFH_record(kChannel)->state, SFH_IDLE);
  }
  const std::string unsolicited = "\r\n+CREG: 1\r\n";
  AtPort::to_host.assign(unsolicited.begin(), unsolicited.end());
  EXPECT_TRUE(pass_for_at_data().empty());
}

}  // namespace
