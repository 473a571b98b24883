// The one pass the worker runs, and the API lock with its rule.
//
// Lock rule
// - EngineLock is the API lock. The worker holds it for each whole
//   ENGINE_pass; every export that touches a channel, a layer or a layer's
//   shared buffer holds it for the whole of that work and releases it before
//   waiting for a job to end.
// - The layers (ports, comm, protocol, transfer, boot and the handlers) and
//   their shared buffers are touched only under it: the text builder's one
//   shared buffer (texts.h: a formatted text lives until the next format),
//   channel status texts, the parameters, and the file layer's access layer,
//   which allows one call at a time.
// - Nothing under the lock waits for the host or another thread; the trace
//   file's own lock may be taken inside it, never the other way round.
//
// Callback contract of every layer (port, comm, protocol, transfer)
// - An operation answering "done" (port PORT_DONE, comm 24/28, protocol
//   PROT_TX_DONE_AT_ONCE/PROT_EXCHANGE_DONE) finished inside the call: no
//   callback follows for it.
// - An operation answering "pending" or "under way" is followed by exactly
//   one callback, from a later clock of the layer inside ENGINE_pass, with
//   success or failure; an answer of failure is final and has no callback.
// - Ports are the exception below comm: a read or write a port finishes
//   inside rx/tx answers PORT_DONE and may already have called its callback
//   (reads do). Such a callback only records the count and moves the comm
//   state; comm's own state functions do the rest, so both ways end alike.
#pragma once

#include <cstdint>
#include <mutex>

// The API lock as a scoped guard. Re-entrant, as the named mutex of the
// library is for its owning thread.
class EngineLock {
 public:
  EngineLock() { mutex().lock(); }
  ~EngineLock() { mutex().unlock(); }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

  static std::recursive_mutex& mutex();
};

// One pass over every layer, bottom up: comm, boot, protocol, transfer,
// single-file handler (through its job table), multi-file handler. Call with
// the API lock held.
void ENGINE_pass();
