// The loaded library's state: start-up and shut-down, the worker thread, and
// the per-channel done signals that waiting exports block on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr int kMaxChannel = 32;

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

// Per-channel done signal, counted: arm (under the API lock, before the job
// starts) gives a ticket; wait (after releasing the lock) returns once a
// signal came after it. A waiter never takes another channel's signal, and
// a signal is never lost to a later arm. Channels outside 1 to 32 share
// slot 0.
uint64_t library_arm_done(uint8_t channel);
void library_signal_done(uint8_t channel);
void library_wait_done(uint8_t channel, uint64_t ticket);

// True on the worker thread (the host callback may run there).
bool library_on_worker_thread();
