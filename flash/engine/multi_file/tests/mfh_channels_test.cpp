// The multi-file handler's channel list around the single-file handler's
// open and close, and its share of the worker's idle decision.
#include "multi_file/mfh.h"

#include "handler/single_file_jobs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What the stand-in single-file open and close answer.
int g_open_answer = 0;
int g_close_answer = 0;
int g_opens = 0;

// The fake open and close jobs keep nothing of their own. They read their answers from the
// file-level variables on each call, so a test can change the outcome halfway through by assigning
// one of them.
class MfhChannelsTest : public testing::Test {
 protected:
  void SetUp() override {
    MFH_init();
    g_open_answer = 0;
    g_close_answer = 0;
    g_opens = 0;
    SingleFileJobs jobs;
    jobs.open_comm_port = [](uint8_t channel, const char*, const char*, uint32_t, char* status) {
      ++g_opens;
      // The text is written only for answer 2, within the 500 bytes of status_, so a test can tell
      // this text from one the channel list wrote itself.
      if (g_open_answer == 2) std::snprintf(status, 500, "Could not open communication port of %d.", channel);
      return g_open_answer;
    };
    jobs.close_comm_port = [](uint8_t, char* status) {
      if (g_close_answer == 2) std::snprintf(status, 500, "Port did not close.");
      return g_close_answer;
    };
    single_file_jobs_install(jobs);
  }
  void TearDown() override {
    // Installed jobs outlive the test that set them, so the fakes are replaced here before another
    // suite in the same program can reach them.
    single_file_jobs_install_handler();
    MFH_exit();
  }
  // Starts with text so that the check for an empty string after a successful add proves the
  // buffer was cleared.
  char status_[500] = "stale";
};

TEST_F(MfhChannelsTest, AddingAChannelTwiceIsRefusedWithItsNumber) {
  EXPECT_TRUE(MFH_add_channel(3, status_));
  EXPECT_STREQ(status_, "");
  EXPECT_FALSE(MFH_add_channel(3, status_));
  EXPECT_STREQ(status_, "Channel 3 cannot be opened twice.");
  EXPECT_EQ(MFH_channel_count(), 1);
}

TEST_F(MfhChannelsTest, AddingWithoutAStatusBufferAddsNothing) {
  EXPECT_FALSE(MFH_add_channel(2, nullptr));
  EXPECT_FALSE(MFH_has_channel(2));
  EXPECT_EQ(MFH_channel_count(), 0);
}

// The second open still reaches the single-file handler although the channel is already listed,
// hence two counted opens. Its refusal must not take away the entry that belongs to the first
// open, unlike the refusal of a first open in the next test.
TEST_F(MfhChannelsTest, OpeningChannelThreeTwiceKeepsTheFirstUsable) {
  ASSERT_EQ(MFH_open_comm_port(3, "COM3", "COM3", 115200, status_), 0);
  g_open_answer = 2;  // the single-file handler refuses the second open too
  EXPECT_EQ(MFH_open_comm_port(3, "COM3", "COM3", 115200, status_), 2);
  EXPECT_EQ(g_opens, 2);
  EXPECT_TRUE(MFH_has_channel(3));
  EXPECT_EQ(MFH_channel_count(), 1);
}

TEST_F(MfhChannelsTest, ARefusedOpenRemovesTheChannelAgain) {
  g_open_answer = 2;
  EXPECT_EQ(MFH_open_comm_port(4, "COM4", "COM4", 115200, status_), 2);
  EXPECT_STREQ(status_, "Could not open communication port of 4.");
  EXPECT_FALSE(MFH_has_channel(4));
}

TEST_F(MfhChannelsTest, WithoutASingleFileHandlerAnOpenFailsWithAText) {
  single_file_jobs_install(SingleFileJobs());
  EXPECT_EQ(MFH_open_comm_port(1, "COM1", "COM1", 115200, status_), 2);
  EXPECT_STREQ(status_, "Function SFH_open_comm_port is not yet implemented.");
  EXPECT_FALSE(MFH_has_channel(1));
}

TEST_F(MfhChannelsTest, CloseRemovesOnlyWhenTheSingleFileHandlerClosed) {
  ASSERT_EQ(MFH_open_comm_port(5, "COM5", "COM5", 115200, status_), 0);
  // The refusal comes first, while the channel is still listed. A failed close has to leave the
  // entry in place so that the close can be tried again.
  g_close_answer = 2;
  EXPECT_EQ(MFH_close_comm_port(5, status_), 2);
  EXPECT_TRUE(MFH_has_channel(5));
  g_close_answer = 0;
  EXPECT_EQ(MFH_close_comm_port(5, status_), 0);
  EXPECT_FALSE(MFH_has_channel(5));
}

TEST_F(MfhChannelsTest, RemovingFromTheMiddleKeepsTheOthersInTheRound) {
  for (uint8_t channel : {1, 2, 3}) ASSERT_TRUE(MFH_add_channel(channel, status_));
  EXPECT_TRUE(MFH_remove_channel(2));
  EXPECT_FALSE(MFH_remove_channel(2));
  EXPECT_TRUE(MFH_has_channel(1));
  EXPECT_TRUE(MFH_has_channel(3));
  EXPECT_EQ(MFH_channel_count(), 2);
  // The round still goes over both and ends idle.
  MFH_clear_idle_flag();
  MFH_clock();
  MFH_clock();
  EXPECT_TRUE(MFH_idle_flag());
}

// Each pass looks at one channel, so after the first pass channel 2 has not been seen and the flag
// must stay clear. The second pass completes the round.
TEST_F(MfhChannelsTest, TwoIdleChannelsMakeTheHandlerIdleAfterTwoPasses) {
  ASSERT_TRUE(MFH_add_channel(1, status_));
  ASSERT_TRUE(MFH_add_channel(2, status_));
  MFH_clear_idle_flag();
  MFH_clock();
  EXPECT_FALSE(MFH_idle_flag());
  MFH_clock();
  EXPECT_TRUE(MFH_idle_flag());
  EXPECT_TRUE(MFH_all_idle_now());
}

TEST_F(MfhChannelsTest, AnEmptyListIsIdleAtOnce) {
  // MFH_init leaves the flag set, so without this line the check would hold even if MFH_clock did
  // nothing.
  MFH_clear_idle_flag();
  MFH_clock();
  EXPECT_TRUE(MFH_idle_flag());
}

}  // namespace
