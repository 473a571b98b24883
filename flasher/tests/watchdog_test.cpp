// The watchdog reads the run log by its full path and acts once on a port
// error.
#include "watchdog.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

bool wait_for(const std::atomic<int>& value, int wanted, int limit_ms) {
  for (int waited = 0; waited < limit_ms && value.load() != wanted; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return value.load() == wanted;
}

TEST(Watchdog, ActsOnceWhenThePortErrorIsLogged) {
  k270test::TempFolder folder;
  const std::string log = folder / "DialforgeCMDlog.txt";
  std::ofstream out(log, std::ios::binary);
  out << "PROGRESS: Flash port available\n" << std::flush;
  std::atomic<int> calls{0};
  flasher::Watchdog watchdog(log, [&] { ++calls; });
  watchdog.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(calls.load(), 0);

  out << "Channel: 1, Status: 1, StatusText: WIN32 Comport error 5. Line 42\n" << std::flush;

  EXPECT_TRUE(wait_for(calls, 1, 5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(calls.load(), 1);
  watchdog.stop();
}

TEST(Watchdog, LogOfAnotherFolderIsNotRead) {
  k270test::TempFolder folder;
  // A stale log in the current folder must not end a run whose log is elsewhere.
  std::ofstream("DialforgeCMDlog.txt", std::ios::binary) << "WIN32 Comport error 5. Line 42\n";
  const std::string log = folder / "DialforgeCMDlog.txt";
  std::ofstream(log, std::ios::binary) << "PROGRESS: Flash port available\n";
  std::atomic<int> calls{0};
  flasher::Watchdog watchdog(log, [&] { ++calls; });
  watchdog.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  watchdog.stop();
  std::remove("DialforgeCMDlog.txt");
  EXPECT_EQ(calls.load(), 0);
}

}  // namespace
