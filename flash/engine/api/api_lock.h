// The API lock as exports take it. A waiting export is counted so that the
// worker, which releases and retakes the lock every pass, steps aside for it:
// a plain mutex is not handed over fairly.
#pragma once

#include "engine.h"

#include <atomic>

class ApiLock {
 public:
  ApiLock();
  ~ApiLock();
  ApiLock(const ApiLock&) = delete;
  ApiLock& operator=(const ApiLock&) = delete;

  static int waiting();
};

// The worker's end of a pass: lets every export that was waiting take the
// lock first (bounded, so a stream of calls cannot stop the worker).
void api_lock_let_waiters_in();
