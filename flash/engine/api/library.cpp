/*
 * Brings the engine up and down and runs the one worker thread that drives it. Attach builds the
 * named objects, settings, hooks and layers and then starts the worker, which repeats engine
 * passes under the engine lock and sleeps on an event once no job is active. Callers wake it
 * through library_wake_worker and wait for results with a DoneWaiter, which library_job_done
 * completes. Detach asks the worker to stop, releases waiting callers and takes the layers down
 * only if the worker really ended. All of this shares one Library object that is never destroyed.
 */
#include "library.h"

#include "api_lock.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/params.h"
#include "core/texts.h"
#include "core/trace.h"
#include "engine.h"
#include "engine_hooks.h"
#include "handler/single_file_jobs.h"
#include "multi_file/mfh.h"
#include "protocol/prot.h"
#include "util_hooks.h"
#include "util_log.h"
#include "version_text.h"
#include "worker_thread.h"

#include "platform/event.h"
#include "platform/named_mutex.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

constexpr int kLogModule = 1;

// The waiters of one channel, newest first.
struct DoneSignal {
  std::mutex mutex;
  std::condition_variable changed;
  DoneWaiter* waiters = nullptr;
};

// State shared by callers and the worker. The atomics are read without a lock; the strings, the
// instance number and the owned objects are set up before the worker starts.
struct Library {
  std::atomic<bool> attached{false};
  std::atomic<bool> layers_initialised{false};
  // Moves from STOP_RUNNING to STOP_REQUESTED in detach and to STOP_ENDED by the worker itself, as
  // its last write here.
  std::atomic<int> stop{STOP_RUNNING};
  std::atomic<int> open_count{0};
  // Tells detach whether the thread ever reached its body, which matters when a worker has to be
  // abandoned.
  std::atomic<bool> body_started{false};
  int instance = -1;
  std::string path;
  std::string folder;
  std::unique_ptr<platform::NamedMutex> instance_mutex;
  std::unique_ptr<platform::Event> work_event;
  std::unique_ptr<platform::Event> started;
  WorkerThread worker;
  // One entry more than the highest channel, because slot() also uses index 0.
  DoneSignal done[kMaxChannel + 1];
};

Library& library() {
  // Never destroyed: a worker that did not stop may still use it. Static
  // storage, so an unloaded library leaves no heap block behind.
  alignas(Library) static unsigned char storage[sizeof(Library)];
  static Library* state = new (storage) Library;
  return *state;
}

// The worker's thread, by the system's id (no thread-local storage of the
// runtime on a thread that ends while the library unloads).
std::atomic<uint64_t> g_worker_id{0};

uint64_t current_thread_id() {
#ifdef _WIN32
  return GetCurrentThreadId();
#else
  return static_cast<uint64_t>(pthread_self());
#endif
}

// Keeps the index inside the done array: a channel above kMaxChannel falls back to entry 0.
// Waiters and finishers both go through here, so they still meet at the same entry.
uint8_t slot(uint8_t channel) { return channel <= kMaxChannel ? channel : 0; }

bool worker_may_sleep() {
  const SingleFileJobs& jobs = single_file_jobs();
  // A handler without an all_idle function counts as idle; otherwise its absence would keep the
  // worker running for good.
  const bool single_idle = jobs.all_idle == nullptr || jobs.all_idle();
  // Judged from the channels' current states, so a job started during the
  // pass keeps the worker awake.
  return single_idle && MFH_idle_flag() && MFH_all_idle_now();
}

void worker_main() {
  Library& state = library();
  g_worker_id.store(current_thread_id());
  state.body_started.store(true);
  state.started->set();
  // Starts as idle, so the first round blocks until someone sets the event instead of running a
  // pass at once.
  bool idle = true;
  for (;;) {
    // Remembers whether this round began with a wait, because idle is overwritten at the end of
    // the pass.
    const bool woken = idle;
    if (idle) state.work_event->wait_forever();
    {
      EngineLock lock;
      if (woken) MFH_clear_idle_flag();
      ENGINE_pass();
      const SingleFileJobs& jobs = single_file_jobs();
      const bool time_critical = (jobs.time_critical != nullptr && jobs.time_critical()) || BOOT_time_critical();
      // Pauses between passes when the setting asks for it or at most one channel is open, but
      // never while a job is time critical. With worker_sleep 0, one open channel still gets the 5
      // ms pause and two open channels get none.
      if ((dll_settings().worker_sleep != 0 || state.open_count.load() <= 1) && !time_critical) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      idle = worker_may_sleep();
      // Reset only when the next round will wait. While work remains, the loop goes round without
      // looking at the event.
      if (idle) state.work_event->reset();
    }
    api_lock_let_waiters_in();
    // Tested after the pass, so a worker woken by a stop request completes one more pass before it
    // leaves.
    if (state.stop.load() != STOP_RUNNING) break;
  }
  // Cleared before the stop flag changes: once STOP_ENDED is visible, detach may start tearing
  // down the state.
  g_worker_id.store(0);
  state.stop.store(STOP_ENDED);
}

void wake_hook() { library_wake_worker(); }

}  // namespace

// The order matters: the events, hooks and layers must exist before the worker starts, because its
// body signals one event, waits on another and calls into the layers.
void library_attach(const char* path) {
  Library& state = library();
  state.attached.store(true);
  params_set_attached(true);
  set_all_module_verbosity(0);
  state.path = path != nullptr ? path : "";
  // Either separator is accepted: "C:\kit\burn.dll" gives "C:\kit". A path without a separator
  // gives an empty folder.
  const std::string::size_type cut = state.path.find_last_of("\\/");
  state.folder = cut == std::string::npos ? std::string() : state.path.substr(0, cut);
  if (state.folder.size() > 260) state.folder.resize(260);

  // The first free index names this instance's objects.
  for (int index = 0; index < 1000; ++index) {
    auto mutex = std::make_unique<platform::NamedMutex>();
    bool existed = false;
    char name[32];
    std::snprintf(name, sizeof name, "OBRNLoop_%i", index);
    if (!mutex->create(name, existed)) continue;
    // The name is already in use by another instance, so this handle is dropped at the end of the
    // round and the next index is tried. The mutex that is kept holds the index until detach.
    if (existed) continue;
    state.instance = index;
    state.instance_mutex = std::move(mutex);
    break;
  }
  char name[40];
  std::snprintf(name, sizeof name, "libBurnkitdebugfile%i", state.instance);
  trace_name_lock(name);
  std::snprintf(name, sizeof name, "libBurnkitidle%i", state.instance);
  state.work_event = std::make_unique<platform::Event>(false, name);
  trace_set_library_version(version_text_get(nullptr));
  state.started = std::make_unique<platform::Event>(false);
  params_reset();
  // Follows params_reset so that the reset cannot undo it.
  dll_settings().completion_mode = 2;
  state.stop.store(STOP_RUNNING);

  engine_connect_hooks();
  // Read, changed and written back as a whole, so that adding the wake hook keeps the hooks
  // connected just before.
  UtilEngineHooks hooks = util_engine_hooks();
  hooks.wake_worker = wake_hook;
  util_set_engine_hooks(hooks);
  single_file_jobs_set_done_receiver(library_job_done);

  MFH_init();
  if (single_file_jobs().init != nullptr) single_file_jobs().init();
  state.layers_initialised.store(true);

  state.body_started.store(false);
  state.worker.start(worker_main);
  // The wait is bounded, so attach continues even if the worker has not reached its body by then.
  state.started->wait(55);
  log_message(kLogModule, 2, "%s:%d: *** DLL MAIN (Attached) ***\n", "library", __LINE__);
  state.open_count.store(0);
}

void library_detach() {
  Library& state = library();
  int expected = STOP_RUNNING;
  // Changes the flag only if the worker is still marked as running, so an already recorded
  // STOP_ENDED is not overwritten.
  state.stop.compare_exchange_strong(expected, STOP_REQUESTED);
  // Set after the stop flag. In the other order a sleeping worker could wake, still read
  // STOP_RUNNING and go back to sleep.
  if (state.work_event) state.work_event->set();
  // Gives the worker up to two rounds of 55 ms, about 110 ms in total, and ends early once it
  // reports its end.
  for (int round = 0; round < 2 && state.stop.load() == STOP_REQUESTED; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
  }
  const bool stopped = state.stop.load() == STOP_ENDED;
  // Waiting callers must not sleep through the unload: their jobs are gone.
  for (int channel = 0; channel <= kMaxChannel; ++channel) {
    char text[500];
    if (stopped) {
      ApiLock lock;  // the text builder's buffer is shared
      std::snprintf(text, sizeof text, "%s", text_format(TEXT_TABLE_LAYER, 55, static_cast<uint32_t>(channel)));
    } else {
      // The worker has not ended, so the text is formatted locally, without the lock or the shared
      // builder.
      std::snprintf(text, sizeof text, "Channel %d is not in use.", channel);
    }
    library_job_done(static_cast<uint8_t>(channel), 2, text);
  }
  if (!stopped) {
    // Still inside a pass: leave it everything it may touch.
    state.worker.abandon(state.body_started.load());
    log_message(kLogModule, 0, "%s:%d: Worker did not stop; layers left in place\n", "library", __LINE__);
    state.attached.store(false);
    return;
  }
  state.worker.release();
  // Skipped if the layers were never brought up or are already down.
  if (state.layers_initialised.load()) {
    EngineLock lock;
    if (single_file_jobs().exit != nullptr) single_file_jobs().exit();
    COMM_stop_all();
    if (util_engine_hooks().winusb_close != nullptr) {
      for (int channel = 1; channel <= kMaxChannel; ++channel) util_engine_hooks().winusb_close(channel);
    }
    PROT_stop_all();
    MFH_exit();
    state.layers_initialised.store(false);
  }
  log_set_trace_level(0);
  trace_close();
  trace_name_lock(nullptr);
  single_file_jobs_set_done_receiver(nullptr);
  UtilEngineHooks hooks = util_engine_hooks();
  hooks.wake_worker = nullptr;
  util_set_engine_hooks(hooks);
  // Dropped after the wake hook is gone; a later direct call to library_wake_worker finds a null
  // pointer and skips the event.
  state.work_event.reset();
  state.started.reset();
  state.instance_mutex.reset();
  state.instance = -1;
  // Swapping with an empty temporary gives the memory back, whereas clear() would normally keep
  // the capacity.
  std::string().swap(state.path);
  std::string().swap(state.folder);
  log_message(kLogModule, 2, "%s:%d: *** DLL MAIN (Detached) ***\n", "library", __LINE__);
  state.attached.store(false);
  params_set_attached(false);
}

// Closes the trace and marks the library as detached, but neither signals the worker nor touches
// the events and layers.
void library_detach_at_process_end() {
  Library& state = library();
  log_set_trace_level(0);
  trace_close_at_process_end();
  state.attached.store(false);
  params_set_attached(false);
}

bool library_attached() { return library().attached.load(); }
bool library_layers_initialised() { return library().layers_initialised.load(); }
int library_instance_index() { return library().instance; }
const std::string& library_folder() { return library().folder; }
const std::string& library_path() { return library().path; }
int library_stop_flag() { return library().stop.load(); }

void library_count_open() { library().open_count.fetch_add(1); }

void library_count_close() {
  std::atomic<int>& count = library().open_count;
  int value = count.load();
  // Never goes below 0, even with more closes than opens. A failed exchange reloads value, so the
  // test for zero is repeated on the current count.
  while (value > 0 && !count.compare_exchange_weak(value, value - 1)) {
  }
}

int library_open_count() { return library().open_count.load(); }

void library_wake_worker() {
  Library& state = library();
  // The idle flag is cleared before the event is set, so a worker that wakes does not find an old
  // idle verdict.
  MFH_clear_idle_flag();
  if (state.work_event) state.work_event->set();
}

// Create the waiter before starting the job. library_job_done marks only the waiters listed at
// that moment, so one that registers later would miss the result.
DoneWaiter::DoneWaiter(uint8_t channel) : slot_(slot(channel)) {
  DoneSignal& signal = library().done[slot_];
  std::lock_guard<std::mutex> guard(signal.mutex);
  next_ = signal.waiters;
  signal.waiters = this;
}

DoneWaiter::~DoneWaiter() {
  DoneSignal& signal = library().done[slot_];
  std::lock_guard<std::mutex> guard(signal.mutex);
  // Walks the links rather than the nodes, so the head needs no special case. A completed waiter
  // is normally no longer listed, and the loop then changes nothing.
  for (DoneWaiter** at = &signal.waiters; *at != nullptr; at = &(*at)->next_) {
    if (*at == this) {
      *at = next_;
      break;
    }
  }
}

const JobOutcome& DoneWaiter::wait() {
  DoneSignal& signal = library().done[slot_];
  std::unique_lock<std::mutex> guard(signal.mutex);
  // The predicate covers a job that finished before wait() was called as well as spurious
  // wake-ups.
  signal.changed.wait(guard, [&] { return done_; });
  // The reference is valid as long as the waiter lives. Later results on the channel do not alter
  // it, since completion took the waiter off the list.
  return outcome_;
}

// Hands the same result to all waiters of the channel. Null text becomes an empty string, and
// overlong text is cut to the outcome's buffer.
void library_job_done(uint8_t channel, int result, const char* text) {
  DoneSignal& signal = library().done[slot(channel)];
  {
    std::lock_guard<std::mutex> guard(signal.mutex);
    for (DoneWaiter* waiter = signal.waiters; waiter != nullptr; waiter = waiter->next_) {
      waiter->done_ = true;
      waiter->outcome_.result = result;
      std::snprintf(waiter->outcome_.text, sizeof waiter->outcome_.text, "%s", text != nullptr ? text : "");
    }
    // Emptied under the mutex, so the next job's result cannot reach waiters that already have
    // theirs.
    signal.waiters = nullptr;
  }
  signal.changed.notify_all();
}

// The stored id is 0 before the worker body runs and after it ends.
bool library_on_worker_thread() { return g_worker_id.load() == current_thread_id(); }
