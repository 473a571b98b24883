// The protocol layer: one package in one frame out, one frame in and its
// package handed back, per channel, clocked by the worker.
#pragma once

#include "package.h"

#include <cstdint>

enum ProtStatus : uint32_t {
  PROT_DONE = 0,
  PROT_BAD_CHANNEL = 2,
  PROT_NO_RECORD = 3,
  PROT_RX_UNDER_WAY = 5,
  PROT_EXCHANGE_DONE = 6,
  PROT_RX_TIMED_OUT = 7,
  PROT_TX_UNDER_WAY = 8,
  PROT_TX_DONE_AT_ONCE = 9,
  PROT_TX_TIMED_OUT = 10,
  PROT_EXISTS = 11,
  PROT_NOTHING_TO_DELETE = 12,
  PROT_NO_MEMORY = 13,
  PROT_ERROR = 14,
};

enum ProtState : int {
  PROT_IDLE = 1,
  PROT_SENDING = 2,
  PROT_RX_HEADER = 3,
  PROT_RX_PAYLOAD = 4,
  PROT_FAILED = 5,
};

typedef void (*ProtDone)(uint8_t channel, bool ok);
// Milliseconds one package may take; the transfer layer supplies it.
typedef uint32_t (*ProtTimeoutSource)(uint8_t channel);

uint32_t PROT_add_channel(uint8_t channel);
uint32_t PROT_delete_channel(uint8_t channel);
uint32_t PROT_reset_channel(uint8_t channel);

// Frame kind (0x110, 0x120, 0x220, 0x320) and package size P of a channel.
uint32_t PROT_set_header_type(uint8_t channel, uint16_t code);
uint16_t PROT_header_type(uint8_t channel);
uint32_t PROT_set_package_size(uint8_t channel, uint32_t size);
uint32_t PROT_package_size(uint8_t channel);
uint32_t PROT_set_alignment(uint8_t channel, uint32_t alignment);
// The channel's technology code; 0x32 adds the MIPI prefix.
uint32_t PROT_set_technology(uint8_t channel, uint16_t code);
// Loader accepts ReqFlashWriteBlock without an answer.
uint32_t PROT_set_unconfirmed_writes(uint8_t channel, bool on);
void PROT_set_timeout_source(ProtTimeoutSource source);

// The payload lies in a buffer with kPackageHeadroom bytes in front and
// kPackageTailroom behind its capacity.
uint32_t PROT_send(uint8_t channel, PackageRecord* package, uint8_t* payload, ProtDone done);
uint32_t PROT_receive(uint8_t channel, PackageRecord* package, uint8_t* payload, uint32_t capacity, ProtDone done);

int PROT_state(uint8_t channel);
uint32_t PROT_status(uint8_t channel);

void PROT_clock();
void PROT_stop_all();
