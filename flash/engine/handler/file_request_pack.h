// Packs of the file-request boot, in which the loader asks the host for the
// files it needs: uint32 type, uint32 payload length, then the payload, all
// little-endian. Reading a pack checks every length against what arrived.
#pragma once

#include <cstdint>
#include <string>

enum FileRequestPackType : uint32_t {
  FR_PACK_ERROR = 0,
  FR_PACK_START = 1,
  FR_PACK_START_ACK = 2,
  FR_PACK_READFILE = 3,
  FR_PACK_DONE = 4,
  FR_PACK_DONE_ACK = 5,
};

constexpr uint32_t kFrHeaderSize = 8;
// The pack buffer, and the most the host writes at a time.
constexpr uint32_t kFrBufferSize = 0x100000;
// Room for a requested name and its terminator.
constexpr uint32_t kFrNameSize = 500;
constexpr uint32_t kFrStartAckSize = 24;
constexpr uint32_t kFrDoneAckSize = 8;
constexpr uint32_t kFrNvmHeaderSize = 8;

constexpr uint32_t kFrDoneOk = 0x100;
// The host's own code, also the value before any DONE.
constexpr uint32_t kFrHostSideError = 0x1FF;

// "ERROR" for 0 and for any type above 5.
const char* fr_pack_name(uint32_t type);

struct FrHeader {
  uint32_t type = 0;
  uint32_t length = 0;
};
FrHeader fr_read_header(const uint8_t* header);

struct FrStart {
  uint32_t version = 0;
  uint16_t ebl_minor = 0;
  uint16_t ebl_major = 0;
  uint32_t max_packet = 0;
  std::string hardware_id;  // from version 3 on
};

struct FrReadFile {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string name;
};

// Empty on success, else why the payload cannot be read.
std::string fr_read_start(const uint8_t* payload, uint32_t size, FrStart* out);
std::string fr_read_readfile(const uint8_t* payload, uint32_t size, FrReadFile* out);
std::string fr_read_done(const uint8_t* payload, uint32_t size, uint32_t* code);

// The answers the host builds: {2, 16, 16 zero bytes} and {5, 0}.
void fr_write_start_ack(uint8_t* out);
void fr_write_done_ack(uint8_t* out);
// {1, file length}: the answer to an NVM file's header request.
void fr_write_nvm_header(uint8_t* out, uint32_t file_length);

// The message on receipt of a DONE: "Received Done OK", "Received Done.
// Code: <name>", or the error code in hex for unlisted codes.
std::string fr_done_message(uint32_t code);
// The failure text a DONE code ends the boot with; empty for 0x100.
std::string fr_done_failure(uint32_t code);
