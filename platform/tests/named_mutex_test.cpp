/*
 * Checks named mutexes: when a name counts as existing, which names are refused, how ownership
 * shuts out another thread and what remains after an owner dies. Each test that needs a valid name
 * makes a random one, so tests and parallel runs do not meet on the same mutex.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string unique_name() {
  std::random_device random;
  return "Local\\K270Test_" + std::to_string(random()) + std::to_string(random());
}

TEST(NamedMutex, SecondCreateSeesTheNameExistUntilEveryHandleCloses) {
  const std::string name = unique_name();
  platform::NamedMutex first, second, third;
  // Starts as the opposite of the expected answer, so the check fails if create does not write it.
  bool existed = true;
  ASSERT_TRUE(first.create(name, existed));
  EXPECT_FALSE(existed);
  ASSERT_TRUE(second.create(name, existed));
  EXPECT_TRUE(existed);
  first.close();
  second.close();
  ASSERT_TRUE(third.create(name, existed));
  EXPECT_FALSE(existed);
}

TEST(NamedMutex, NameWithABackslashOutsideTheNamespacesIsRefused) {
  platform::NamedMutex mutex;
  bool existed = false;
  EXPECT_FALSE(mutex.create("Phnqo\\K270Test", existed));
  EXPECT_FALSE(mutex.is_open());
  EXPECT_EQ(mutex.wait(0), platform::MutexWait::failed);
}

TEST(NamedMutex, OwnershipExcludesAnotherThreadUntilReleased) {
  const std::string name = unique_name();
  platform::NamedMutex held;
  bool existed = false;
  ASSERT_TRUE(held.create(name, existed));
  ASSERT_EQ(held.wait(platform::kWaitForever), platform::MutexWait::acquired);

  // Opens the name through an object of its own, and runs on another thread because a Windows
  // mutex lets its owning thread acquire it again.
  auto other = [&name](uint32_t timeout_ms) {
    platform::NamedMutex mutex;
    bool ignored = false;
    if (!mutex.create(name, ignored)) return platform::MutexWait::failed;
    return mutex.wait(timeout_ms);
  };
  EXPECT_EQ(std::async(std::launch::async, other, 50).get(), platform::MutexWait::timed_out);
  held.release();
  EXPECT_EQ(std::async(std::launch::async, other, 5000).get(), platform::MutexWait::acquired);
}

#ifndef _WIN32
TEST(NamedMutex, OwnerThatDiesLeavesTheMutexFree) {
  const std::string name = unique_name();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::NamedMutex mutex;
    bool existed = false;
    if (!mutex.create(name, existed) || mutex.wait(0) != platform::MutexWait::acquired) _exit(1);
    // _exit runs no destructors, so the mutex is still held when the process ends.
    _exit(0);  // dies holding it
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child reports through its exit status, since a failed gtest check there would not reach
  // the parent.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  platform::NamedMutex mutex;
  bool existed = true;
  ASSERT_TRUE(mutex.create(name, existed));
  // The dead owner's handle must be gone too, so the name counts as new.
  EXPECT_FALSE(existed);
  EXPECT_EQ(mutex.wait(1000), platform::MutexWait::acquired);
}
#endif

}  // namespace
