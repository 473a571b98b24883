// The comm layer: a channel's port as a byte pipe with one receive and one
// transmit at a time, overall time-outs, completion callbacks and numeric
// status codes; and AT mode, which hands whatever the module sends to the
// host.
#pragma once

#include <cstdint>

enum CommState : int {
  COMM_IDLE = 0,
  COMM_READY = 1,
  COMM_RX_SETUP = 2,
  COMM_RX_RUNNING = 3,
  COMM_RX_WAIT_BYTES = 4,
  COMM_RX_NEXT_CHUNK = 5,
  COMM_RX_CHUNK_DONE = 6,
  COMM_RX_TIMEOUT = 7,
  COMM_TX_SETUP = 8,
  COMM_TX_STARTED = 9,
  COMM_TX_RUNNING = 10,
  COMM_TX_NEXT_CHUNK = 11,
  COMM_TX_CHUNK_DONE = 12,
  COMM_TX_TIMEOUT = 15,
  COMM_ERROR = 16,
  COMM_TX_DELAY = 17,
};

enum CommStatus : uint32_t {
  COMM_OK = 0,
  COMM_RESET_DONE = 1,
  COMM_NO_RECORD = 3,
  COMM_ADDED = 4,
  COMM_NO_MEMORY = 7,
  COMM_BAD_CHANNEL = 8,
  COMM_NOT_ALLOWED = 9,
  COMM_DELETED = 10,
  COMM_ALREADY_OPEN = 12,
  COMM_OPEN_FAILED = 16,
  COMM_CLOSED = 18,
  COMM_CLOSE_FAILED = 19,
  COMM_BAUD_SET = 22,
  COMM_BAUD_REFUSED = 23,
  COMM_RX_DONE = 24,
  COMM_RX_PENDING = 25,
  COMM_RX_FAILED = 26,
  COMM_TX_DONE = 28,
  COMM_TX_PENDING = 29,
  COMM_TX_FAILED = 30,
  COMM_TX_TIMED_OUT = 31,
  COMM_BUFFERS_FAILED = 33,
  COMM_FLUSH_FAILED = 34,
  COMM_FLUSHED = 35,
  COMM_BAD_LEVEL = 36,
};

enum CommSubStatus : uint32_t {
  COMM_SUB_NONE = 33,
  COMM_SUB_IN_ERROR = 10,
  COMM_SUB_UNKNOWN_STATE = 11,
  COMM_SUB_NOT_READY = 12,
  COMM_SUB_RX_PORT_ERROR = 14,
  COMM_SUB_BUSY = 16,
  COMM_SUB_TX_TIMEOUT = 17,
  COMM_SUB_TX_PORT_ERROR = 18,
  COMM_SUB_WRONG_STATE = 19,
  COMM_SUB_PORT_GONE = 20,
  COMM_SUB_BUFFERS = 27,
  COMM_SUB_CLOSE = 29,
  COMM_SUB_FLUSH = 30,
  COMM_SUB_BAD_RTS = 31,
  COMM_SUB_BAD_DTR = 32,
};

typedef void (*CommRxDone)(uint8_t channel, uint32_t count);
typedef void (*CommTxDone)(uint8_t channel);

constexpr uint32_t kAtAccumulateStepMs = 100;
// Longest wait for an AT reply to stop growing before it is handed over.
constexpr uint32_t kAtAccumulateLimitMs = 2000;

uint32_t COMM_open_port(uint8_t channel, const char* port_name, uint32_t baud);
uint32_t COMM_add_channel(uint8_t channel);
uint32_t COMM_reset(uint8_t channel);
uint32_t COMM_close(uint8_t channel);
uint32_t COMM_delete(uint8_t channel);
uint32_t COMM_receive(uint8_t channel, uint8_t* buffer, uint32_t length, CommRxDone done);
uint32_t COMM_transmit(uint8_t channel, const uint8_t* data, uint32_t length, CommTxDone done);
uint32_t COMM_set_baudrate(uint8_t channel, uint32_t baud);
uint32_t COMM_set_buffer_size(uint8_t channel, uint32_t rx_size, uint32_t tx_size);
uint32_t COMM_set_rts(uint8_t channel, int level);
uint32_t COMM_set_dtr(uint8_t channel, int level);
uint32_t COMM_flush_rx(uint8_t channel);
uint32_t COMM_flush_tx(uint8_t channel);
uint32_t COMM_line_status(uint8_t channel, uint8_t status[6], bool* input_set);
uint32_t COMM_status(uint8_t channel);
uint32_t COMM_sub_status(uint8_t channel);
// -1 when the channel has no record.
int COMM_state(uint8_t channel);
// A receive is pending and has taken nothing yet: a transmit may go first.
bool COMM_rx_untouched(uint8_t channel);
// A USB boot channel's record exists before its port appears.
bool COMM_port_is_open(uint8_t channel);
uint32_t COMM_rx_chunk_size(uint8_t channel);
uint32_t COMM_tx_chunk_size(uint8_t channel);

// AT mode reads at most size bytes into the buffer per report.
uint32_t COMM_start_AT_mode(uint8_t channel, uint8_t* buffer, uint32_t size);
uint32_t COMM_stop_AT_mode(uint8_t channel);
// The data is copied; the caller's buffer is free when this returns.
uint32_t COMM_AT_send(uint8_t channel, const uint8_t* data, uint32_t length, CommTxDone done);

// The port layer's channel settings the single-file handler changes: the
// control port name the channel choice compares, a MIPI channel's raised
// technology once its port is open, and whether a name is a USB boot port.
void COMM_set_control_port_name(const char* name);
void COMM_raise_technology(uint8_t channel);
bool COMM_names_usb_boot_port(const char* port_name);

// One pass over every added channel.
void COMM_clock();
// First channel with a record, 0 when none.
int COMM_first_open_channel();
// Library unload: every port closed, every record freed.
void COMM_stop_all();
