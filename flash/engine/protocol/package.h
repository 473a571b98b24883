// One package of the loader protocol: a type, a length and a payload that
// lives in a buffer with room for the frame around it.
#pragma once

#include <cstdint>

enum PackageType : uint16_t {
  PKG_ERRORS = 0x000,
  PKG_RSP_CHECKSUM_ERROR = 0x001,
  PKG_RSP_RX_TIMEOUT_ERROR = 0x002,
  PKG_ERROR_HANDLING = 0x040,
  PKG_IND_ERROR_MSG = 0x041,
  PKG_IND_WARNING_MSG = 0x042,
  PKG_IND_INFO_MSG = 0x043,
  PKG_IND_DEBUG_PACKAGE = 0x044,
  PKG_MAIN_STUFF = 0x080,
  PKG_REQ_RETRANSMISSION = 0x081,
  PKG_CNF_BAUD_CHANGE = 0x082,
  PKG_ERR_WRONG_BAUDRATE = 0x083,
  PKG_REQ_CFI_INFO_1 = 0x084,
  PKG_REQ_CFI_INFO_2 = 0x085,
  PKG_REQ_SET_PROT_CONF = 0x086,
  PKG_REQ_CHANGE_PROTOCOL = 0x087,
  PKG_TEST_AND_DEBUG = 0x100,
  PKG_RSP_RX_LOOPBACK = 0x101,
  PKG_REQ_SET_LED = 0x102,
  PKG_LOW_LEVEL_SERVICE = 0x200,
  PKG_REQ_SET_RAM_WORK_ADDRESS = 0x201,
  PKG_REQ_WRITE_TO_RAM = 0x202,
  PKG_REQ_EXECUTE_FROM_RAM = 0x203,
  PKG_REQ_SEC_START = 0x204,
  PKG_REQ_SEC_END = 0x205,
  PKG_REQ_CLOSE_HANDLE = 0x206,
  PKG_REQ_BOOTLOADER_VER = 0x207,
  PKG_REQ_FORCE_HW_RESET = 0x208,
  PKG_REQ_SEC_CH_NONCE_AND_VERSION = 0x209,
  PKG_FLASH_FUNCTIONS = 0x800,
  PKG_REQ_FLASH_ID = 0x801,
  PKG_REQ_FLASH_SET_ADDRESS = 0x802,
  PKG_REQ_FLASH_READ_BLOCK = 0x803,
  PKG_REQ_FLASH_WRITE_BLOCK = 0x804,
  PKG_REQ_FLASH_ERASE_START = 0x805,
  PKG_REQ_FLASH_ERASE_CHECK = 0x806,
  PKG_REQ_FLASH_READ_CHECKSUM = 0x807,
  PKG_REQ_COMPRESSED_PACKAGE = 0x808,
  PKG_REQ_NAND_CONTROL = 0x809,
  PKG_REQ_NVM_OPTIONS = 0x80A,
  PKG_REQ_FLASH_SET_UPLOAD_ADDRESS = 0x80B,
  PKG_REQ_OUT_OF_SESSION_CONTROL = 0x80C,
  PKG_REQ_OUT_OF_SESSION_DATA_WRITE = 0x80D,
  PKG_REQ_OUT_OF_SESSION_DATA_READ = 0x80E,
  PKG_REQ_FLASH_WRITE_IMAGE_RAW = 0x80F,
};

struct PackageRecord {
  uint16_t type = 0;
  uint16_t reserved = 0;
  uint32_t length = 0;
};

// Room in front of a payload for the MIPI prefix, the largest header and the
// extra MIPI bytes of received frames; room behind for the trailer and the
// alignment padding. A package buffer is its payload capacity plus both.
constexpr uint32_t kPackageHeadroom = 64;
constexpr uint32_t kPackageTailroom = 68;
