// The transfer layer: one logical request of any length cut into packages,
// its answer gathered package by package, per channel, clocked by the worker.
#pragma once

#include <cstdint>

enum TraState : int {
  TRA_IDLE = 0,
  TRA_SENDING = 1,
  TRA_SEND_FAILED = 2,
  TRA_SENT = 3,
  TRA_RECEIVING = 4,
  TRA_RECEIVE_FAILED = 5,
  TRA_RECEIVED = 6,
};

// Every operation answers 0 on success and 1 on failure.
enum TraResult : uint32_t { TRA_OK = 0, TRA_FAILED = 1 };

typedef void (*TraDone)(uint8_t channel, bool failed, const char* text);

constexpr uint32_t kTraBufferBase = 512 * 1024;
constexpr uint32_t kTraMaxReply = 0x40000000;
constexpr uint32_t kTraSkipPrefix = 4;
constexpr uint32_t kTraUnknownChannelTimeoutMs = 6000;

uint32_t TRA_add_channel(uint8_t channel);
uint32_t TRA_delete_channel(uint8_t channel);
uint32_t TRA_reset_channel(uint8_t channel);
// Applies the negotiated capability bytes: byte 1 the package size in KiB,
// byte 5 the skipping of erased blocks. The package size itself is the
// protocol layer's.
uint32_t TRA_resize(uint8_t channel, const uint8_t capabilities[12]);

uint32_t TRA_expect_reply(uint8_t channel, uint16_t type, uint8_t* buffer, uint32_t length, bool progress,
                          TraDone done);
uint32_t TRA_expect_reply_file(uint8_t channel, uint16_t type, const char* path, uint32_t block_length,
                               uint32_t total_length, bool progress, TraDone done);
uint32_t TRA_receive_now(uint8_t channel, uint16_t type, uint8_t* buffer, uint32_t length, bool progress,
                         TraDone done);
uint32_t TRA_send(uint8_t channel, uint16_t type, const uint8_t* data, uint32_t length, bool progress,
                  TraDone done);
uint32_t TRA_send_file(uint8_t channel, uint16_t type, const char* path, uint32_t offset, uint32_t length,
                       bool progress, TraDone done);

void TRA_set_data_checksum(uint8_t channel, bool on);
uint16_t TRA_data_checksum(uint8_t channel);
uint32_t TRA_package_timeout(uint8_t channel);
// The channel's package time-out becomes factor times the library's (kept
// below 0x3FFFFFFF x factor) until set back to 1 or the channel is reset;
// the library's setting and other channels are untouched.
void TRA_set_timeout_factor(uint8_t channel, uint32_t factor);
int TRA_state(uint8_t channel);

void TRA_clock();
void TRA_stop_all();
