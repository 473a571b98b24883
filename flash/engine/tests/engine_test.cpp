// The engine pass and the channel reset against the simulated target.
#include "api/engine.h"
#include "handler/sfh.h"

#include "comm/comm.h"
#include "core/channel_status.h"
#include "fake_clock.h"
#include "protocol/prot.h"
#include "sim_rig.h"
#include "transfer/tra.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

using k270test::SimRig;

// The 1 MiB flash has room for the 3000 bytes at 0x4000, and the package size of 2048 means that
// the data cannot travel in one package.
sim::TargetSetup small_setup() {
  sim::TargetSetup setup;
  setup.wire.kind = 0x110;
  setup.wire.package_size = 2048;
  setup.flash_size = 1 << 20;
  return setup;
}

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The values repeat only after 256 bytes, so data written at a slightly wrong place does not
  // compare equal.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(EngineResetTest, ChannelFailedBySilenceWorksAgainAfterAReset) {
  k270test::FakeClock clock(50000);
  SimRig rig(small_setup());
  // The first request's answer never comes.
  rig.target().add_fault(sim::Fault::drop_bytes(0, 1u << 20));
  const std::vector<uint8_t> data = pattern(3000);

  EXPECT_FALSE(rig.write(0x4000, data.data(), 3000));
  ASSERT_EQ(SimRig::outcome().calls, 0) << "no callback before the time-out";
  // The lambda moves the fake clock, so the time-out passes without real waiting.
  ASSERT_TRUE(rig.run([&](uint64_t ms) { clock.advance(ms); }, 50));
  EXPECT_TRUE(SimRig::outcome().failed);
  EXPECT_STRNE(channel_status_text(SimRig::kChannel), "");
  EXPECT_EQ(PROT_state(SimRig::kChannel), PROT_FAILED);

  SFH_reset_layers(SimRig::kChannel);
  channel_status_clear(SimRig::kChannel);
  EXPECT_EQ(COMM_state(SimRig::kChannel), COMM_READY);
  EXPECT_EQ(PROT_state(SimRig::kChannel), PROT_IDLE);
  EXPECT_EQ(TRA_state(SimRig::kChannel), TRA_IDLE);

  ASSERT_TRUE(rig.write(0x4000, data.data(), 3000)) << SimRig::outcome().text;
  // Compares the simulated flash itself, not just the reported success.
  EXPECT_EQ(0, std::memcmp(rig.target().flash().data() + 0x4000, data.data(), data.size()));
  EXPECT_STREQ(channel_status_text(SimRig::kChannel), "");
}

TEST(EngineResetTest, ChannelsWithoutRecordsAreLeftAlone) {
  channel_status_clear(9);
  SFH_reset_layers(9);
  EXPECT_STREQ(channel_status_text(9), "") << "a reset is no failure";
}

// The lock is the worker's for a whole pass: another thread taking it waits
// until the pass ends.
TEST(EngineLockTest, APassHoldsOffOtherThreads) {
  std::vector<int> order;
  // Guards the list on its own, so recording does not depend on the lock under test.
  std::mutex order_mutex;
  auto note = [&](int what) {
    std::lock_guard<std::mutex> guard(order_mutex);
    order.push_back(what);
  };
  // Declared outside the block because the join must come after the lock is released; joining
  // inside would wait forever for a thread that needs that lock.
  std::thread other;
  {
    EngineLock lock;
    other = std::thread([&] {
      EngineLock inner;
      note(2);
    });
    // Gives the other thread time to reach the lock. If it arrives later, the order is still 1, 2,
    // so slowness cannot fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The pass runs while this thread already holds the lock.
    ENGINE_pass();
    note(1);
  }
  other.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(EngineLockTest, TheOwnerMayTakeItAgain) {
  EngineLock outer;
  // A nested call on the owning thread does not deadlock.
  ASSERT_TRUE(EngineLock::mutex().try_lock());
  // Balances the successful try_lock, so that the outer lock's release really frees the mutex.
  EngineLock::mutex().unlock();
}

}  // namespace
