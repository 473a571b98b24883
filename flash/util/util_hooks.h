// Calls from the shared utilities into the download engine. The engine sets
// them at start-up; until then each call does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct UtilEngineHooks {
  // Calls the host's status callback; false when the host registered none.
  bool (*call_host)(uint8_t channel, uint32_t kind, const char* text) = nullptr;
  // Writes one record to the API trace file under the trace lock.
  void (*trace_record)(uint8_t kind, uint16_t id, uint8_t channel, const void* payload, size_t size) = nullptr;
  // Sets the worker's work event and clears the handlers' idle flags.
  void (*wake_worker)() = nullptr;
  // Closes the WinUSB device of a channel.
  void (*winusb_close)(uint8_t channel) = nullptr;
};

// Replaces all hooks at once; returns the previous set.
UtilEngineHooks util_set_engine_hooks(const UtilEngineHooks& hooks);
const UtilEngineHooks& util_engine_hooks();
