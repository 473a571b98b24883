/*
 * Counts the exports blocked on the API lock, so that the worker can yield between passes until
 * they have it.
 */
#include "api_lock.h"

#include <thread>

namespace {

std::atomic<int> g_waiting{0};

}  // namespace

ApiLock::ApiLock() {
  g_waiting.fetch_add(1);
  EngineLock::mutex().lock();
  g_waiting.fetch_sub(1);
}

ApiLock::~ApiLock() { EngineLock::mutex().unlock(); }

int ApiLock::waiting() { return g_waiting.load(); }

void api_lock_let_waiters_in() {
  for (int round = 0; round < 10000 && g_waiting.load() > 0; ++round) std::this_thread::yield();
}
