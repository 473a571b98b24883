/*
 * Checks where a Logger writes, when it deletes its stream and how the verbosity switches the info
 * and detail channels. The channel tests compare stream pointers with std::cout and then capture
 * what is really printed. The ownership tests hand a Logger a WatchedStream, whose destructor sets
 * a flag in the test, and read that flag after the logger's scope ends, after release() or after
 * set_stream().
 */
#include "Logger.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

namespace {

// A stream that tells when it is deleted.
class WatchedStream : public std::ostringstream {
 public:
  // The flag is held by reference and written in the destructor, so it must outlive the stream.
  explicit WatchedStream(bool& deleted) : deleted_(deleted) {}
  ~WatchedStream() override { deleted_ = true; }

 private:
  bool& deleted_;
};

struct VerbosityCase {
  int verbosity;
  bool info_prints;
  bool detail_prints;
};

class LogChannelsByVerbosity : public testing::TestWithParam<VerbosityCase> {};

TEST_P(LogChannelsByVerbosity, InfoFromOneDetailFromTwo) {
  const VerbosityCase& c = GetParam();
  qorv::LogChannels channels;
  channels.set_verbosity(c.verbosity);
  // A silent channel has a null stream. A channel that prints uses std::cout without owning it,
  // since deleting it would be fatal.
  EXPECT_EQ(channels.info.stream(), c.info_prints ? &std::cout : nullptr);
  EXPECT_EQ(channels.detail.stream(), c.detail_prints ? &std::cout : nullptr);
  EXPECT_FALSE(channels.info.owns_stream());
  EXPECT_FALSE(channels.detail.owns_stream());

  testing::internal::CaptureStdout();
  channels.info << "info " << 1 << std::endl;
  channels.detail << "detail " << 2 << std::endl;
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, std::string(c.info_prints ? "info 1\n" : "") + (c.detail_prints ? "detail 2\n" : ""));
}

// The values lie around the two thresholds: below 1 nothing prints, 1 opens info, 2 opens detail
// as well, and a higher value such as 5 acts like 2.
INSTANTIATE_TEST_SUITE_P(Levels, LogChannelsByVerbosity,
                         testing::Values(VerbosityCase{-1, false, false}, VerbosityCase{0, false, false},
                                         VerbosityCase{1, true, false}, VerbosityCase{2, true, true},
                                         VerbosityCase{5, true, true}));

// Going from 2 to 1 must take the stream away from detail again; opening channels alone would not
// be enough.
TEST(LogChannels, LoweringTheVerbositySilencesAChannel) {
  qorv::LogChannels channels;
  channels.set_verbosity(2);
  channels.set_verbosity(1);
  EXPECT_EQ(channels.info.stream(), &std::cout);
  EXPECT_EQ(channels.detail.stream(), nullptr);
}

TEST(Logger, WithoutAStreamWritesNothing) {
  qorv::Logger logger;
  testing::internal::CaptureStdout();
  logger << "lost " << 42 << std::endl;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(logger.stream(), nullptr);
}

TEST(Logger, DeletesAnOwnedStreamAndClearsBoth) {
  bool deleted = false;
  {
    // The inner scope makes the destructor run before the flag is read.
    qorv::Logger logger(new WatchedStream(deleted), true);
    logger << "x";
    EXPECT_FALSE(deleted);
  }
  EXPECT_TRUE(deleted);

  deleted = false;
  qorv::Logger logger(new WatchedStream(deleted), true);
  // After release() the pointer is null and ownership is off, so the destructor at the end of the
  // test has nothing to delete a second time.
  logger.release();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(logger.stream(), nullptr);
  EXPECT_FALSE(logger.owns_stream());
}

TEST(Logger, SettingAStreamAgainReleasesTheOwnedOne) {
  bool first_deleted = false;
  bool second_deleted = false;
  qorv::Logger logger(new WatchedStream(first_deleted), true);
  // The raw pointer is only good while the logger owns the stream, so its text is read before
  // set_stream(nullptr, false) deletes it.
  auto* second = new WatchedStream(second_deleted);
  logger.set_stream(second, true);
  EXPECT_TRUE(first_deleted);
  EXPECT_FALSE(second_deleted);
  logger << "to the second";
  EXPECT_EQ(second->str(), "to the second");
  logger.set_stream(nullptr, false);
  EXPECT_TRUE(second_deleted);
}

TEST(Logger, NeverDeletesAStreamItDoesNotOwn) {
  bool deleted = false;
  // The stream lives on the stack, so the logger must not delete it, neither when it is replaced
  // nor when the logger ends.
  WatchedStream stream(deleted);
  {
    qorv::Logger logger(&stream, false);
    logger << "kept";
    logger.set_stream(nullptr, false);
  }
  EXPECT_FALSE(deleted);
  EXPECT_EQ(stream.str(), "kept");
}

}  // namespace
