// The library frame: every export's failure result without a module or
// with a silent one, the cross-process lock, one exchange at a time.
#include "exports_fixture.h"

#include "clock_ticker.h"
#include "fake_clock.h"
#include "platform/named_mutex.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// What each locked export answers, in one line, for comparing with a table.
struct Answers {
  bool got = true;
  uint32_t value = 7;
  bool enabled = true;
  bool set = true;
  int32_t id = 0;
  FlashCurrentCarrierResult flash{1, 1, 1};
};

Answers call_every_locked_export() {
  Answers answers;
  answers.got = OEM_GetCarrierSwitch(2, &answers.value, &answers.enabled);
  answers.set = OEM_SetCarrierSwitch(2, 5, true);
  answers.id = OEM_GetCurrentCarrierID();
  answers.flash = OEM_Check_If_FlashCurrentCarrier("1.2.3", "x");
  return answers;
}

void expect_failure_results(const Answers& answers) {
  EXPECT_FALSE(answers.got);
  EXPECT_EQ(answers.value, 7u);
  EXPECT_TRUE(answers.enabled);
  EXPECT_FALSE(answers.set);
  EXPECT_EQ(answers.id, -1);
  EXPECT_EQ(answers.flash.Result, 0);
  EXPECT_EQ(answers.flash.FlashModemImage, 0);
  EXPECT_EQ(answers.flash.FlashNVMImage, 0);
}

class WithoutModule : public oem_test::ExportsFixture {};

TEST_F(WithoutModule, EveryExportGivesItsFailureResult) {
  sim::install_mbn_server(nullptr);
  expect_failure_results(call_every_locked_export());
  EXPECT_TRUE(module_.commands().empty());
}

// A module that never answers: each exchange ends by the channel's time-out.
class SilentModule : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_stand_in_root(folder_.path().string());
    sim::install_families(module_);
    module_.set_fault(sim::Fault::no_reply);
    sim::install_mbn_server(&module_);
    oem::LoadLibraryState();
  }
  void TearDown() override {
    oem::UnloadLibraryState();
    sim::install_mbn_server(nullptr);
    platform::set_stand_in_root("");
  }
  k270test::TempFolder folder_;
  k270test::FakeClock clock_;
  sim::AtModule module_;
};

TEST_F(SilentModule, EveryExportGivesItsFailureResultAndReleasesItsChannel) {
  Answers answers;
  {
    k270test::ClockTicker ticker(clock_);
    answers = call_every_locked_export();
  }
  expect_failure_results(answers);
  // The firmware query's silence is no reply at all: no fallback follows.
  EXPECT_EQ(module_.commands(),
            (std::vector<std::string>{"AT+GTMSELCAR?\r\n", "AT+GTMSELCAR=5\r\n", "AT+GTCURCAR?\r\n",
                                      " AT+GTMCFWVER?\r\n", "AT+GTCUSTPACKVER?\r\n"}));
  EXPECT_EQ(sim::live_server_objects(), 0);
}

class Lock : public oem_test::ExportsFixture {};

TEST_F(Lock, AnExportWaitsWhileAnotherHolderHasTheLock) {
  platform::NamedMutex other;
  bool existed = false;
  ASSERT_TRUE(other.create(oem::kLockName, existed));
  EXPECT_TRUE(existed);  // the library made it at load
  ASSERT_EQ(other.wait(platform::kWaitForever), platform::MutexWait::acquired);
  std::atomic<bool> result{false};
  std::thread caller([&] { result = OEM_SetCarrierSwitch(3, 1, true); });
  EXPECT_FALSE(module_.wait_for_commands(1, 300));
  other.release();
  EXPECT_TRUE(module_.wait_for_commands(1, 10000));
  caller.join();
  EXPECT_TRUE(result);
}

TEST_F(Lock, TheTextExportsDoNotTakeIt) {
  platform::NamedMutex other;
  bool existed = false;
  ASSERT_TRUE(other.create(oem::kLockName, existed));
  ASSERT_EQ(other.wait(platform::kWaitForever), platform::MutexWait::acquired);
  EXPECT_TRUE(OEM_Check_If_UpdateCurrentPackage("1.2.3.4", "1.2.3.5"));
  EXPECT_TRUE(OEM_Check_If_UpdateCurrentCarrierInPackage("", "1", "2"));
  other.release();
}

TEST_F(Lock, ThreadsOfOneProcessExchangeOneAfterTheOther) {
  const std::string transcript = folder_ / "transcript.txt";
  module_.set_transcript_file(transcript);
  // Late replies leave room for a second command to slip in.
  module_.set_setting("carrier.fault.AT+GTASELCAR", "delayed_reply 15");
  module_.set_setting("carrier.fault.AT+GTMSELCAR", "delayed_reply 15");
  std::thread first([] {
    for (int i = 0; i < 8; ++i) OEM_SetCarrierSwitch(3, 1, true);
  });
  std::thread second([] {
    for (int i = 0; i < 8; ++i) OEM_SetCarrierSwitch(2, 4, true);
  });
  first.join();
  second.join();
  std::ifstream in(transcript);
  std::string pid, ms, kind, bytes;
  std::vector<std::string> kinds;
  while (in >> pid >> ms >> kind >> bytes) kinds.push_back(kind);
  ASSERT_EQ(kinds.size(), 32u);
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], i % 2 == 0 ? "command" : "reply") << i;
}

// The lock cannot be made: the exports that send commands refuse to run
// rather than mix their exchanges with another caller's.
TEST(LockMissing, LockedExportsFailWithoutSendingAnything) {
  k270test::TempFolder folder;
  platform::set_stand_in_root(folder.path().string());
  sim::AtModule module;
  sim::install_families(module);
  sim::install_mbn_server(&module);
  const char* before = std::getenv("TMPDIR");
  const std::string saved = before != nullptr ? before : "";
  // A folder below a plain file cannot be made.
  std::ofstream(folder / "file") << "x";
  setenv("TMPDIR", (folder / "file").c_str(), 1);
  oem::LoadLibraryState();
  if (before != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  const Answers answers = call_every_locked_export();
  oem::UnloadLibraryState();
  sim::install_mbn_server(nullptr);
  platform::set_stand_in_root("");
  expect_failure_results(answers);
  EXPECT_TRUE(module.commands().empty());
  EXPECT_TRUE(OEM_Check_If_UpdateCurrentPackage("1.2.3.4", "1.2.3.5"));
}

}  // namespace
