/*
 * Turns progress and AT data into text for notify_host, and places call_host in the shared engine
 * hooks to deliver reports to the current callback.
 */
#include "host_report.h"

#include "channel_limit.h"

#include "util_hooks.h"
#include "util_log.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

constexpr int kChannels = kMaxChannel + 1;
std::atomic<HostCallback> g_callback{nullptr};
int g_last_progress[kChannels];
bool g_progress_sent[kChannels];

bool call_host(uint8_t channel, uint32_t kind, const char* text) {
  // One load into a local makes the null test and the call use the same pointer, even if another
  // thread replaces it between them.
  HostCallback callback = g_callback;
  if (callback == nullptr) return false;
  callback(channel, kind, text);
  return true;
}

}  // namespace

void host_set_callback(HostCallback callback) {
  g_callback = callback;
  // The hooks are read, changed and written back so that their other entries survive.
  UtilEngineHooks hooks = util_engine_hooks();
  hooks.call_host = call_host;
  util_set_engine_hooks(hooks);
}

HostCallback host_callback() { return g_callback; }

void host_report_progress(uint8_t channel, int percent) {
  if (channel >= kChannels) return;
  if (g_progress_sent[channel] && g_last_progress[channel] == percent) return;
  g_progress_sent[channel] = true;
  g_last_progress[channel] = percent;
  char text[16];
  std::snprintf(text, sizeof(text), "%i", percent);
  notify_host(channel, HOST_PROGRESS, text);
}

void host_reset_progress(uint8_t channel) {
  // Clearing the mark alone is enough: the next percentage goes out even when it equals the old
  // one.
  if (channel < kChannels) g_progress_sent[channel] = false;
}

void host_report_at_data(uint8_t channel, const uint8_t* data, size_t length) {
  if (data == nullptr || length < 1 || length > kAtDataMax) {
    notify_host(channel, HOST_AT_DATA, "AT Receive ERROR");
    return;
  }
  const std::string text(reinterpret_cast<const char*>(data), length);
  notify_host(channel, HOST_AT_DATA, text.c_str());
}
