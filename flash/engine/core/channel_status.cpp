/*
 * Keeps one text buffer and one secure mark per channel in arrays that all callers share. Channels
 * above kMaxChannel are ignored on writes and read back as empty text or false.
 */
#include "channel_status.h"

#include "channel_limit.h"
#include "util_string_s.h"

namespace {
char g_text[kMaxChannel + 1][kChannelStatusSize];
bool g_secure[kMaxChannel + 1];
}  // namespace

void channel_status_set_first(uint8_t channel, const char* text) {
  // A zero first character marks the slot as free, so storing an empty text leaves it open.
  if (channel > kMaxChannel || text == nullptr || g_text[channel][0] != '\0') return;
  util_strncpy_s(g_text[channel], kChannelStatusSize, text, kChannelStatusSize - 1);
}

const char* channel_status_text(uint8_t channel) { return channel <= kMaxChannel ? g_text[channel] : ""; }

void channel_status_clear(uint8_t channel) {
  if (channel <= kMaxChannel) g_text[channel][0] = '\0';
}

void channel_status_set_secure(uint8_t channel, bool secure) {
  if (channel <= kMaxChannel) g_secure[channel] = secure;
}

bool channel_status_secure(uint8_t channel) { return channel <= kMaxChannel && g_secure[channel]; }
