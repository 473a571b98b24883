/*
 * Turns the target's binary error report into text lines and hands them to the host.
 * target_error_lines walks the little-endian entries at the start of the payload, takes each
 * message from one of two tables or from text stored in the same payload, and adds the source line
 * number and module name; target_error_report forwards the result. The numbers come from the
 * target, so table reads go through lookup and text reads through text_at, and both answer with
 * the same placeholder when out of range. No state is kept between calls.
 */
#include "target_error.h"
#include "byte_order.h"

#include "core/host_report.h"
#include "util_log.h"

#include <cstdio>
#include <cstring>

namespace {

// Stands in for a message as well as for a module name, so a bad number still yields a printable
// line instead of losing the entry.
const char* const kOutOfRange = "(Index out of range)";

// The module number of an entry is the position in this list, so inserting a name in the middle
// renames those after it. Module 28, for example, is flash_drv.
const char* const kModules[] = {
    "version", "EBL2_error", "ebl", "prot", "usart0", "EBL2_flash_drv_nor", "EBL2_storage_nor", "comm_dev",
    "platform", "cryptoAPI", "dslb_rsa_init", "EBL2_stubs",
    // The target's RSA and SHA-1 modules.
    "rsa", "sha1",
    "EBL2_security", "error_app", "flashlogic_app", "main_app", "prot_1_16_app", "security_app", "storage_app",
    "asc0_drv", "asc1_drv", "comm_drv",
    "rsa_drv", "rsa_startup_drv", "sha1_drv",
    "crypto_hal_drv", "flash_drv", "platform_drv", "prot_2_32_app", "prot_3_32_app", "storage_nor",
    "storage_sd", "storage_nand", "storage_onenand", "storage_ram", "storage_emmc", "storage_pcm"};

// Messages for kind 0. Index 0 is not printed, because a value of 0 is skipped earlier, but it
// must stay so that the others keep their numbers.
const char* const kTableA[] = {
    "No error.", "Security failure.", "Invalid ticket.", "Ticket read failure.", "SHA1 hashing error.",
    "Invalid hash", "Download element type mishmatch.", "Exception log version check failed.",
    "Installed version check failed.", "Download element type not code as expected.",
    "Storage was not idle when starting erase.", "Load map not used.", "Load map area address error.",
    "Load map area length error.", "Erase error", "Invalid write address.", "Read address not in range.",
    "Exception log erase failure.", "Exception log write failure.", "Erase load map out of range.",
    "Write load map out of range.", "Bad RSA length.", "Bad RSA block.", "Bad RSA data.", "RSA decryption failed.",
    "Erase out of block.", "Get block boundaries failed.", "Version mismatch.", "Invalid data length.",
    "Write failed.", "Read failed.", "Invalid EBL version.", "Invalid sec-pack.", "HW EPOCH not valid.",
    "Invalid input used in function.", "Unable to decode security content.", "Upload is not allowed.",
    "Only allowed when not in session.", "Erase all flash is not allowed.",
    "There is not room for all the sec packs in the reserved area."};

// Messages for kind 1, numbered independently of kTableA: value 14 is "Erase error" there and the
// missing CS number here.
const char* const kTableB[] = {
    "No error.",
    "No room for more free text error messages.",
    "Handling package type: ReqFlashEraseStart failed.",
    "Handling package type: ReqFlashEraseCheck failed.",
    "Handling package type: ReqFlashWriteBlock failed.",
    "Handling package type: ReqFlashReadBlock failed.",
    "Handling package type: ReqFlashSetAddress failed.",
    "Handling package type: ReqFlashId failed.",
    "Handling package type: ReqCfiInfo_1 failed.",
    "Handling package type: ReqCfiInfo_2 failed.",
    "Handling package type: ReqSecStart failed.",
    "Handling package type: ReqSecEnd failed.",
    "Handling package type: CnfBaudChange failed.",
    "The received package had CRC error.",
    "The HW struct did not contain a valid CS number.",
    "Erase address outside phycical flash range.",
    "Request to start erase but state machine was not idle.",
    "Request to start programming but state machine was not idle.",
    "Request to get device metrics but state machine was not idle.",
    "Request to set device metrics but state machine was not idle.",
    "Flash device reset failed.",
    "Flash device erase setup failed.",
    "Flash device check busy failed.",
    "Flash device programming failed.",
    "Flash device CRC calculation failed.",
    "Flash device read failed.",
    "Flash device initialization failed.",
    "Corvane EFP mode setup failed.",
    "Corvane EFP voltage check failed.",
    "Corvane EFP mode program failed.",
    "Can not program at odd address.",
    "Spansion device timeout.",
    "Spansion buffered programming failed.",
    "Unknown flash command set.",
    "Primitive not supported by Upload EBL.",
    "Upload EBL error: Storage layer FLASH write attempt.",
    "Upload EBL error: Undef. write driver function called.",
    "A package checksum error was detected by the protocol.",
    "Protocol SOT or EOT marker is corrupted.",
    "Request to read but state machine was not idle.",
    "Unknown message type received.",
    "Protocol failed in the communication driver call.",
    "Request to get serial number but state machine was not idle.",
    "Request to get block boundaries but state machine was not idle.",
    "Request to setup hw but state machine was not initialized/idle.",
    "Request to write area within area occupied by the ROM or internal-RAM.",
    "Error in EBL.",
    "Error setting NVM options.",
    "Error handling NVM.",
    "Length of received NVM option list is too long.",
    "NVM list tag is unknown.",
    "Handling package type: ReqOutOfSessionControl failed.",
    "Handling package type: ReqOutOfSessionDataWrite failed.",
    "Handling package type: ReqOutOfSessionDataRead failed.",
    "Not enough available space in secure area.",
    "Cannot find certificate in secure area.",
    "The secure area range was exceeded.",
    "Error occured while updating backup buffers for secure area.",
    "The secure area has been corrupted.",
    "Invalid certificate.",
    "Signature validation failed.",
    "XML handling failed.",
    "Payload size exceeds the max size.",
    "Request to write area outside the allowed range.",
    "storage_clock",
    "storage_end",
    "storage_erase",
    "storage_get_block_boundaries",
    "storage_get_device_metrics",
    "storage_get_device_serial",
    "storage_hw_setup",
    "storage_init",
    "storage_is_busy",
    "storage_is_empty",
    "storage_is_erasing",
    "storage_read",
    "storage_setup_boundary_table",
    "storage_set_address",
    "storage_set_device_metrics",
    "storage_start",
    "storage_write",
    "storage_io_ctrl",
    "get_storage_type",
    "erase_all_flash",
    "Partition not present in flash resident partition table.",
    "There is not room for all the sec packs in the reserved area.",
    "Time stamp in image to flash to old.",
    "Error updating VRL."};

// The counts catch a lost entry and also a missing comma, which would join two neighbouring
// literals into one and shift all that follow. They do not catch swapped entries.
static_assert(sizeof(kModules) / sizeof(kModules[0]) == 39, "module names");
static_assert(sizeof(kTableA) / sizeof(kTableA[0]) == 40, "table A");
static_assert(sizeof(kTableB) / sizeof(kTableB[0]) == 88, "table B");

// The position of storage_onenand in kModules. No assert ties the two together, so they must be
// changed together.
constexpr uint32_t kOneNandModule = 35;
const char* const kOneNandNotice =
    "\n\nPLEASE NOTE: The OneNand chip is now erased.\nHowever the chip driver don't support programming after a "
    "full erase.\nNow please disable the erase option and start download again.\n\n";

// N is deduced from the array itself, so the bound cannot drift from the table. A plain pointer
// would not compile here.
template <size_t N>
const char* lookup(const char* const (&table)[N], uint32_t index) {
  return index < N ? table[index] : kOutOfRange;
}

// The NUL-terminated text at offset, bounded by the payload.
std::string text_at(const uint8_t* payload, uint32_t length, uint32_t offset) {
  // This must come before the subtraction below, which would wrap around for an offset past the
  // end. An offset equal to length leaves no byte to read.
  if (offset >= length) return kOutOfRange;
  const char* start = reinterpret_cast<const char*>(payload + offset);
  const size_t available = length - offset;
  // The search is bounded because the target may send text without a terminator; the whole rest of
  // the payload is then the text.
  const void* end = std::memchr(start, '\0', available);
  std::string text(start, end != nullptr ? static_cast<const char*>(end) - start : available);
  // Keeps 497 characters and adds three dots, so the result is exactly 500 long, the bound that
  // the line buffer in target_error_lines relies on.
  if (text.size() > kTargetErrorTextMax) text = text.substr(0, kTargetErrorTextMax - 3) + "...";
  return text;
}

}  // namespace

std::vector<std::string> target_error_lines(const uint8_t* payload, uint32_t length) {
  std::vector<std::string> lines;
  if (payload == nullptr) return lines;
  for (uint32_t i = 0; i < kTargetErrorEntries; ++i) {
    // Entry 1 starts at byte 8 and needs 16 bytes in total, so a 12-byte payload gives entry 0
    // only.
    const uint32_t at = i * kTargetErrorEntrySize;
    // A short package carries fewer entries.
    if (at + kTargetErrorEntrySize > length) break;
    const uint32_t module = read_le16(payload + at);
    const uint32_t line = read_le16(payload + at + 2);
    const uint32_t kind = read_le16(payload + at + 4);
    const uint32_t value = read_le16(payload + at + 6);
    // Skips instead of stopping, so a used entry behind an empty one is still reported. For kind 2
    // a value of 0 would point at the entries themselves, not at a text.
    if (kind > 2 || value == 0) continue;
    std::string text;
    if (kind == 0) {
      text = lookup(kTableA, value);
    } else if (kind == 1) {
      text = lookup(kTableB, value);
    } else {
      // The value is an offset from the start of the payload, not from the end of the entries.
      text = text_at(payload, length, value);
      if (module == kOneNandModule && text.find("Flash erased.") != std::string::npos) {
        // The notice goes out without index or module and bypasses the line buffer. Lines already
        // collected stay, and later entries are dropped.
        lines.emplace_back(kOneNandNotice);
        break;
      }
    }
    // The text takes at most 500 characters; the other 128 cover the fixed words, the numbers, the
    // module name and the terminator.
    char buffer[kTargetErrorTextMax + 128];
    // The index is the entry's place in the report, not the line's place in the result, so gaps
    // show which entries were skipped.
    std::snprintf(buffer, sizeof(buffer), "Target error[%i]: '%s'  Line: %d  File: %s", static_cast<int>(i),
                  text.c_str(), static_cast<int>(line), lookup(kModules, module));
    lines.emplace_back(buffer);
  }
  return lines;
}

// Without lines, as for a null payload, the host gets no report at all.
void target_error_report(uint8_t channel, const uint8_t* payload, uint32_t length) {
  for (const std::string& line : target_error_lines(payload, length)) notify_host(channel, HOST_INFO, line.c_str());
}
