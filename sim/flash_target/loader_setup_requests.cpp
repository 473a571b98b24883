// The loader's answers to the set-up requests the host sends after the boot.
#include "flash_target.h"
#include "target_answers.h"

namespace sim {

// Answers one set-up request. Changes of capabilities, rate, protocol or reset state are only
// noted in the pending_ members, so that the current answer isn't affected by them. A break means
// a request that is too short and leads to the invalid-length error.
FlashTarget::Reply FlashTarget::answer_setup(uint16_t type, const uint8_t* p, size_t size, uint16_t* answer_type,
                                             std::vector<uint8_t>* payload) {
  const LoaderSetup& loader = setup_.loader;
  switch (type) {
    case T_SET_PROT_CONF:
      // The host sends back the EBL information's first 72 bytes with the
      // negotiated capabilities; they rule the frames from the next request.
      if (size < 72) break;
      pending_prot_conf_ = std::vector<uint8_t>(p, p + 72);
      *payload = {replies::kDone, 0};
      return Reply::answer;
    case T_CNF_BAUD_CHANGE:
      if (size < 4) break;
      *payload = std::vector<uint8_t>(p, p + 4);
      // The host gets its four bytes echoed while the new rate is still pending.
      pending_baud_ = read_le(p, 4);
      return Reply::answer;
    case T_FLASH_ID:
      *payload = std::vector<uint8_t>(loader.flash_id_answer.begin(), loader.flash_id_answer.end());
      return Reply::answer;
    case T_CFI_INFO_1: {
      std::vector<uint8_t> cfi(256, 0);
      auto put32 = [&cfi](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) cfi[at + i] = static_cast<uint8_t>(v >> (8 * i));
      };
      // The flash id is split into two 32-bit fields: 0x12345678 puts 0x5678 at offset 4 and
      // 0x1234 at offset 8.
      put32(4, loader.cfi_flash_id & 0xFFFF);
      put32(8, loader.cfi_flash_id >> 16);
      cfi[14] = static_cast<uint8_t>(loader.cfi_id_extension);
      cfi[15] = static_cast<uint8_t>(loader.cfi_id_extension >> 8);
      // The four sizes sit 64 bytes apart, one in each quarter of the 256-byte answer.
      const size_t at[4] = {28, 92, 156, 220};
      for (int i = 0; i < 4; ++i) put32(at[i], loader.cfi_sizes[i]);
      *payload = cfi;
      return Reply::answer;
    }
    case T_CFI_INFO_2:
    case T_NAND_CONTROL:
    case T_NVM_OPTIONS:
      *payload = {replies::kDone, 0};
      return Reply::answer;
    case T_CHANGE_PROTOCOL:
      if (size < 4) break;
      *payload = std::vector<uint8_t>(p, p + 4);
      pending_change_ = true;
      return Reply::answer;
    // Neither this request nor the reset gets an answer, so a host must not wait for one.
    case T_SET_LED: return Reply::none;
    case T_FORCE_HW_RESET:
      pending_reset_ = true;
      return Reply::none;
    default: return Reply::unknown;
  }
  *answer_type = T_IND_ERROR_MSG;
  *payload = error_entry(replies::kInvalidLength);
  return Reply::answer;
}

}  // namespace sim
