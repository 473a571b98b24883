// The raw-byte forms the boot sequence sends and reads before the loader
// speaks in packages: the sync, the PSI and EBL headers, the RPSI 8-byte
// commands, the ready codes and the target information. Pure byte work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Target information as the boot ROM sends it.
constexpr size_t kTargetInfoSize = 27;
// The EBL information record the loader sends once it runs.
constexpr size_t kEblInfoSize = 76;
// Largest EBL information the boot sequence reads (MIPI 0x32).
constexpr size_t kEblInfoReadMax = 80;

constexpr uint8_t kPsiHeaderMarker = 0x30;
constexpr uint8_t kEblLengthAnswer = 0xCC;
constexpr uint8_t kEblChecksumAnswer = 0xA5;

// Ready codes read after the PSI has started.
enum ReadyCode : uint16_t {
  READY_EBL_LENGTH_4 = 0xAA00,
  READY_EBL_LENGTH_2 = 0xAAAA,
  READY_COMMAND_MODE = 0xCD00,
  READY_COMMAND_MODE_DUMP = 0xDD01,
  READY_PSI_ERROR = 0xEE00,
  READY_SELF_TEST_FAILED = 0x9911,
};

enum RpsiCommandCode : uint16_t {
  RPSI_SET_BAUD = 1,
  RPSI_EXECUTE_EBL = 2,
  RPSI_SYSTEM_RUNNING = 7,
  RPSI_SWITCH_TO_USB = 8,
  RPSI_LOAD_CERTIFICATE = 9,
  RPSI_CORE_DUMP_LIST = 16,
  RPSI_MRC_DATA = 32,
};

constexpr size_t kRpsiMessageSize = 8;

struct RpsiMessage {
  uint32_t value = 0;
  uint16_t code = 0;
  uint16_t check = 0;
};

// (low 16 bits of value) XOR (high 16 bits) XOR code.
uint16_t rpsi_check(uint32_t value, uint16_t code);
void rpsi_write(uint32_t value, uint16_t code, uint8_t out[kRpsiMessageSize]);
RpsiMessage rpsi_read(const uint8_t in[kRpsiMessageSize]);
bool rpsi_check_ok(const RpsiMessage& message);

// XOR of every byte.
uint8_t xor_checksum(const uint8_t* data, size_t length);

// The sync sent to the boot ROM ("ATAT" or "AT"); MIPI channels send every
// 32-bit word byte-reversed.
std::vector<uint8_t> boot_sync(size_t length, bool mipi);
// Reverses the bytes of every whole 32-bit word (MIPI buffers both ways).
void reverse_words(uint8_t* data, size_t length);

// A PSI whose length is a multiple of 64 is sent 4 bytes longer.
uint32_t psi_send_length(uint32_t length);
// The PSI header: 0x30 and the length in header_size - 1 bytes (3 or 4 in
// all); the fourth byte 0xFF where the chip wants it. Empty when the length
// does not fit the header: it is refused, never cut.
std::vector<uint8_t> psi_header(uint32_t length, size_t header_size, bool fourth_byte_ff);

// The EBL length header: 2 or 4 bytes by the ready code, or the 12 bytes of
// MIPI 0x32 (header length + remainder, EBL length, EBL length + remainder
// + 4). Empty when a 2-byte header cannot carry the length.
std::vector<uint8_t> ebl_length_header(uint32_t length, uint16_t ready_code, bool mipi_32, uint32_t alignment);

// The answer to the EBL length: 0xCC, then a byte with every bit of 0xCC set.
bool ebl_length_answer_ok(const uint8_t answer[2]);

// Baud index the skip-PSI request carries: 1 for 230400, 2 for 460800, 3 for
// 921600 and above, 0 otherwise.
uint8_t skip_psi_baud_index(uint32_t baud);

// The count m + (m mod a) sent for m bytes on an aligned channel.
uint32_t boot_aligned(uint32_t count, uint32_t alignment);
