/*
 * Decodes the packs a loader sends, builds the host's answers and words the completion codes. The
 * header is read first, and its type tells the caller which payload reader to use. Those readers
 * return an empty string on success or the reason for refusal, and check the size before touching
 * the bytes. Both completion texts draw on one name table, so a code is named alike in each.
 */
#include "file_request_pack.h"

#include "byte_order.h"

#include <cstdio>
#include <cstring>

namespace {

// Names of the completion codes 0x101 to 0x119, in code order.
const char* const kDoneNames[] = {
    "ERROR",
    "EBL_BAD_ELF",
    "EBL_EEPROM_FAILURE",
    "EBL_HW_FAILURE",
    "EBL_SWID_MISMATCH",
    "EBL_ERROR_HASH_PARAM",
    "EBL_ERROR_HASH",
    "EBL_ERROR_HASH_CMP",
    "EBL_ERROR_ELF_PARAM",
    "EBL_ERROR_ELF_READFILE_HEADER",
    "EBL_ERROR_ELF_HEADER",
    "EBL_ERROR_ELF_MAX_SEGMENTS",
    "EBL_ERROR_ELF_CALLOC_HDR",
    "EBL_ERROR_ELF_READFILE_PRG",
    "EBL_ERROR_ELF_PRG_HEADER",
    "EBL_ERROR_ELF_MAX_SIZE",
    "EBL_ERROR_ELF_CALLOC_HASH_TABLE",
    "EBL_ERROR_ELF_READFILE_HASH_TABLE",
    "EBL_ERROR_ELF_HASH_SEGMENT",
    "EBL_ERROR_ELF_STOR_OPEN",
    "EBL_ERROR_ELF_HASH_INIT",
    "EBL_ERROR_ELF_READFILE_TO_STOR",
    "EBL_ERROR_BAD_FILE_TYPE",
    "EBL_ERROR_BAD_FILE_ENTRY",
    "EBL_ERROR_BIN",
};
// These bounds must match the table: 0x101 to 0x119 is 25 codes for 25 names. Code 0x105 takes
// index 4, "EBL_SWID_MISMATCH".
constexpr uint32_t kFirstNamedCode = 0x101;
constexpr uint32_t kLastNamedCode = 0x119;

// Null means the code has no name, and callers then print it in hex. The OK code is among these,
// so they handle it beforehand.
const char* done_name(uint32_t code) {
  if (code >= kFirstNamedCode && code <= kLastNamedCode) return kDoneNames[code - kFirstNamedCode];
  if (code == kFrHostSideError) return "EBL_HOST_SIDE_ERROR";
  return nullptr;
}

// The format must hold exactly one conversion, for an unsigned int.
std::string hex_code(const char* format, uint32_t code) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
  return text;
}

std::string too_short(const char* pack, uint32_t size, uint32_t needed) {
  char text[128];
  std::snprintf(text, sizeof text, "%s pack of %u bytes is too short (%u needed)", pack, static_cast<unsigned>(size),
                static_cast<unsigned>(needed));
  return text;
}

}  // namespace

const char* fr_pack_name(uint32_t type) {
  switch (type) {
    case FR_PACK_START: return "START";
    case FR_PACK_START_ACK: return "START_ACK";
    case FR_PACK_READFILE: return "READFILE";
    case FR_PACK_DONE: return "DONE";
    case FR_PACK_DONE_ACK: return "DONE_ACK";
    default: return "ERROR";
  }
}

// Does no length check: the caller must supply at least 8 bytes.
FrHeader fr_read_header(const uint8_t* header) { return {read_le32(header), read_le32(header + 4)}; }

std::string fr_read_start(const uint8_t* payload, uint32_t size, FrStart* out) {
  // The fixed fields take 12 bytes, and passing this test also keeps size - 12 below from
  // wrapping.
  if (size < 12) return too_short("START", size, 12);
  out->version = read_le32(payload);
  out->ebl_minor = read_le16(payload + 4);
  out->ebl_major = read_le16(payload + 6);
  out->max_packet = read_le32(payload + 8);
  out->hardware_id.clear();
  if (out->version >= 3) {
    // The id ends at its NUL, or with the payload when the NUL is missing.
    const char* id = reinterpret_cast<const char*>(payload + 12);
    const void* nul = std::memchr(id, 0, size - 12);
    out->hardware_id.assign(id, nul != nullptr ? static_cast<const char*>(nul) - id : size - 12);
  }
  return {};
}

std::string fr_read_readfile(const uint8_t* payload, uint32_t size, FrReadFile* out) {
  if (size < 12) return too_short("READFILE", size, 12);
  out->offset = read_le32(payload);
  out->length = read_le32(payload + 4);
  const uint32_t name_length = read_le32(payload + 8);
  // Tested before the sum 12 + name_length is formed, so a huge length from the loader cannot
  // overflow it. The longest accepted name is 499 characters, leaving room for a terminator.
  if (name_length >= kFrNameSize) {
    char text[96];
    std::snprintf(text, sizeof text, "READFILE name of %u characters is too long", static_cast<unsigned>(name_length));
    return text;
  }
  // With a size of 20, a name of 8 fits exactly, while 9 is refused with 21 needed. By then offset
  // and length in `out` are already set, so use them only on success.
  if (name_length > size - 12) return too_short("READFILE", size, 12 + name_length);
  const char* name = reinterpret_cast<const char*>(payload + 12);
  // A name is text: it ends at an embedded NUL, never carries one.
  const void* nul = std::memchr(name, 0, name_length);
  out->name.assign(name, nul != nullptr ? static_cast<const char*>(nul) - name : name_length);
  return {};
}

std::string fr_read_done(const uint8_t* payload, uint32_t size, uint32_t* code) {
  if (size < 4) return too_short("DONE", size, 4);
  *code = read_le32(payload);
  return {};
}

void fr_write_start_ack(uint8_t* out) {
  std::memset(out, 0, kFrStartAckSize);
  write_le32(out, FR_PACK_START_ACK);
  // The length counts the payload alone: 24 bytes in all less the 8-byte header.
  write_le32(out + 4, 16);
}

void fr_write_done_ack(uint8_t* out) {
  write_le32(out, FR_PACK_DONE_ACK);
  write_le32(out + 4, 0);
}

void fr_write_nvm_header(uint8_t* out, uint32_t file_length) {
  write_le32(out, 1);
  write_le32(out + 4, file_length);
}

// The host's own code 0x1FF is named here too, although it lies outside the table.
std::string fr_done_message(uint32_t code) {
  if (code == kFrDoneOk) return "Received Done OK";
  if (const char* name = done_name(code)) return std::string("Received Done. Code: ") + name;
  return hex_code("Received Done with errorcode=0x%08X", code);
}

// Codes 0x101 to 0x104 have wordings of their own that take precedence over the table. Code 0x105
// falls through to its table name, and 0x200 ends as "EBL return code: 0x00000200".
std::string fr_done_failure(uint32_t code) {
  switch (code) {
    case kFrDoneOk: return {};
    case 0x101: return "EBL return code: EBL Error";
    case 0x102: return "EBL return code: Bad ELF";
    case 0x103: return "EBL return code: EEPROM failure";
    case 0x104: return "EBL return code: HW failure";
    default: break;
  }
  if (const char* name = done_name(code)) return std::string("EBL return code: ") + name;
  return hex_code("EBL return code: 0x%08X", code);
}
