// The loaded library's state: start-up and shut-down, the worker thread, and
// the per-channel done signals that waiting exports block on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/channel_limit.h"

enum StopFlag : int { STOP_RUNNING = 0, STOP_REQUESTED = 1, STOP_ENDED = 2 };

// Start-up: the library's own file path (the folder is cut from it).
void library_attach(const char* library_path);
// Shut-down. Waits at most about 110 ms for the worker; a worker that has
// not stopped by then keeps the layers (they are leaked, not freed under it).
void library_detach();
// Shut-down as the process ends on Windows: the system has ended every other
// thread, the worker included, and reclaims what the library holds; nothing
// is waited for, freed or reported, the trace file is closed.
void library_detach_at_process_end();

bool library_attached();
// Whether the layers were shut down by the last detach.
bool library_layers_initialised();
int library_instance_index();
const std::string& library_folder();
const std::string& library_path();
int library_stop_flag();

// Open count: every open call counts (before any check), every close takes
// one off, never below 0.
void library_count_open();
void library_count_close();
int library_open_count();

// Sets the work event and clears the handlers' idle flags.
void library_wake_worker();

// What a job a caller waits for ended with: its result (0 done, 2 failed)
// and its status text.
struct JobOutcome {
  int result = 0;
  char text[500] = {0};
};

// A caller's wait for the end of its job on a channel. Made under the API
// lock before the job starts; the job's end (or its abort, its channel's
// close, the library's unload) hands it that job's outcome together with the
// wake-up, so nothing done on the channel afterwards can change its answer.
// Channels outside 1 to 32 share slot 0.
class DoneWaiter {
 public:
  explicit DoneWaiter(uint8_t channel);
  ~DoneWaiter();
  DoneWaiter(const DoneWaiter&) = delete;
  DoneWaiter& operator=(const DoneWaiter&) = delete;

  // Blocks until the outcome came.
  const JobOutcome& wait();

 private:
  friend void library_job_done(uint8_t channel, int result, const char* text);
  uint8_t slot_;
  bool done_ = false;
  JobOutcome outcome_;
  DoneWaiter* next_ = nullptr;
};

// Hands every waiter of the channel this outcome and wakes it.
void library_job_done(uint8_t channel, int result, const char* text);

// True on the worker thread (the host callback may run there).
bool library_on_worker_thread();
