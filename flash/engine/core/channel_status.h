// The first failure of a channel's job, kept as its status text until the
// next job clears it.
#pragma once

#include <cstdint>

constexpr int kChannelStatusSize = 500;

// Stores the text only when the channel's status text is still empty.
void channel_status_set_first(uint8_t channel, const char* text);
const char* channel_status_text(uint8_t channel);
void channel_status_clear(uint8_t channel);
// Marks a channel as a download to secure hardware (changes comm error texts).
void channel_status_set_secure(uint8_t channel, bool secure);
bool channel_status_secure(uint8_t channel);
