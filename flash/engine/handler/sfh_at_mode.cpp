// AT mode of a channel: the comm layer hands whatever the module sends to the
// host as AT data, and the host's commands go out as they are. The channel's
// job stays in its AT mode state, which the machine leaves alone.
#include "sfh_calls.h"

#include "sfh.h"
#include "sfh_internal.h"

#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/texts.h"

#include <cstdio>
#include <memory>

namespace {

// The reply buffers outlive the records: the comm layer may still hold one
// while a record is re-initialised.
std::unique_ptr<uint8_t[]> g_at_buffers[kMaxChannel + 1];

uint8_t* at_buffer(uint8_t channel) {
  if (!g_at_buffers[channel]) g_at_buffers[channel].reset(new uint8_t[kAtDataMax + 1]());
  return g_at_buffers[channel].get();
}

void set_text(char* status, const char* text) { std::snprintf(status, kChannelStatusSize, "%s", text); }

// The channel's record when it is in AT mode; otherwise the refusal's text.
SfhRecord* in_at_mode(uint8_t channel, const char* operation, char* status) {
  if (status == nullptr) {
    sfh_log_no_status(operation);
    return nullptr;
  }
  status[0] = '\0';
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 51, static_cast<uint32_t>(channel)));
    return nullptr;
  }
  if (r->state != SFH_AT_MODE) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 73, static_cast<uint32_t>(channel)));
    return nullptr;
  }
  return r;
}

void on_at_sent(uint8_t) {}

}  // namespace

uint32_t SFH_start_AT_mode(uint8_t channel, char* status) {
  if (status == nullptr) {
    sfh_log_no_status("SFH_start_AT_mode");
    return kSfhFailed;
  }
  status[0] = '\0';
  SfhRecord* r = SFH_record(channel);
  if (r == nullptr) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 51, static_cast<uint32_t>(channel)));
    return kSfhFailed;
  }
  if (r->state != SFH_IDLE) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 75, static_cast<uint32_t>(channel)));
    return kSfhFailed;
  }
  if (COMM_start_AT_mode(channel, at_buffer(channel), static_cast<uint32_t>(kAtDataMax)) != COMM_OK) {
    return kSfhFailed;
  }
  r->state = SFH_AT_MODE;
  return kSfhAccepted;
}

uint32_t SFH_stop_AT_mode(uint8_t channel, char* status) {
  SfhRecord* r = in_at_mode(channel, "SFH_stop_AT_mode", status);
  if (r == nullptr) return kSfhFailed;
  if (COMM_stop_AT_mode(channel) != COMM_OK) {
    set_text(status, text_format(TEXT_TABLE_LAYER, 74));
    return kSfhFailed;
  }
  r->state = SFH_IDLE;
  return kSfhAccepted;
}

uint32_t SFH_AT_send(uint8_t channel, const uint8_t* data, uint32_t length, char* status) {
  SfhRecord* r = in_at_mode(channel, "SFH_AT_send", status);
  if (r == nullptr) return kSfhFailed;
  const uint32_t answer = COMM_AT_send(channel, data, data != nullptr ? length : 0, on_at_sent);
  // A command the port refuses is not reported as sent.
  if (answer != COMM_TX_PENDING && answer != COMM_TX_DONE) {
    const char* text = channel_status_text(channel);
    set_text(status, text[0] != '\0' ? text : text_format(TEXT_TABLE_LAYER, 65));
    return kSfhFailed;
  }
  return kSfhAccepted;
}
