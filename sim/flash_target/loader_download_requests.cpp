// The loader's answers to the session requests: security pack, erase,
// address, write, RAW announcement, read, end pack, NVM and out-of-session.
#include "boot_tables.h"
#include "flash_target.h"
#include "target_answers.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the region checksum reads words in host order");

constexpr size_t kSecPackSize = 2048;
constexpr size_t kLoadMapAt = 1920;

// Builds the six-byte answer shared by set-address and write: the 16-bit checksum first, then the
// 32-bit address.
std::vector<uint8_t> address_answer(uint16_t checksum, uint32_t address) {
  std::vector<uint8_t> out;
  put_le(out, checksum, 2);
  put_le(out, address, 4);
  return out;
}

}  // namespace

// Adds bytes to the open region's XOR of 32-bit little-endian words. The low two bits of
// region_pos_ choose the byte's place in the word, so the result doesn't depend on how the data
// was split into calls. Bytes 01 02 03 04 05 from position 0 give 0x04030201 ^ 0x05 = 0x04030204.
void FlashTarget::fold(const uint8_t* data, size_t size) {
  size_t i = 0;
  for (; i < size && (region_pos_ & 3) != 0; ++i, ++region_pos_) {
    region_word_ ^= uint32_t{data[i]} << (8 * (region_pos_ & 3));
  }
  // Aligned to the region's words now: XOR eight bytes at a time (two
  // little-endian words), then fold the halves.
  const size_t whole = (size - i) / 8 * 8;
  uint64_t pairs = 0;
  for (const size_t end = i + whole; i < end; i += 8) {
    uint64_t pair;
    std::memcpy(&pair, data + i, 8);
    pairs ^= pair;
  }
  region_word_ ^= static_cast<uint32_t>(pairs) ^ static_cast<uint32_t>(pairs >> 32);
  region_pos_ += whole;
  for (; i < size; ++i, ++region_pos_) region_word_ ^= uint32_t{data[i]} << (8 * (region_pos_ & 3));
}

// Gives the same result as fold() over size bytes of 0xFF, without needing the bytes. Two full
// words of ones cancel, so only an odd word count matters: ten bytes from position 0 make two
// cancelling words and leave 0x0000FFFF from the last two bytes.
void FlashTarget::fold_erased(uint64_t size) {
  for (; size > 0 && (region_pos_ & 3) != 0; --size, ++region_pos_) region_word_ ^= 0xFFu << (8 * (region_pos_ & 3));
  const uint64_t words = size / 4;
  if (words % 2 == 1) region_word_ ^= 0xFFFFFFFFu;
  region_pos_ += words * 4;
  for (size -= words * 4; size > 0; --size, ++region_pos_) region_word_ ^= 0xFFu << (8 * (region_pos_ & 3));
}

// Folds the word's halves together: 0x04030204 gives 0x0204 ^ 0x0403 = 0x0607. It changes no
// state, so it can be asked for in the middle of a region.
uint16_t FlashTarget::region_checksum() const {
  return static_cast<uint16_t>((region_word_ ^ (region_word_ >> 16)) & 0xFFFF);
}

// Moves the open region's checksum into the session's and starts the next region at position 0.
// The session value is thus an XOR of separately aligned regions, not of one continuous stream.
void FlashTarget::close_region() {
  session_xor_ ^= region_checksum();
  region_word_ = 0;
  region_pos_ = 0;
}

uint16_t FlashTarget::session_checksum() const { return static_cast<uint16_t>(session_xor_ ^ region_checksum()); }

// The whole range must lie in one area; a range that spans two adjoining areas is refused. Without
// a load map everything is allowed. The sums are 64-bit so that a range near the top of the
// address space can't wrap and appear to fit.
bool FlashTarget::inside_load_map(uint32_t address, uint64_t length) const {
  if (load_map_.empty()) return true;
  for (const LoadArea& area : load_map_) {
    if (address >= area.start && uint64_t{address} + length <= uint64_t{area.start} + area.length) return true;
  }
  return false;
}

// Answers one session request. A break out of the switch means the request was too short and ends
// in the invalid-length error; answer_type is changed only for errors. Reply::none means no answer
// is due yet, and Reply::unknown leaves the type to the caller.
FlashTarget::Reply FlashTarget::answer_download(uint16_t type, const uint8_t* p, size_t size, uint16_t* answer_type,
                                                std::vector<uint8_t>* payload) {
  const LoaderSetup& loader = setup_.loader;
  auto fail = [&](const replies::ErrorEntry& entry) {
    *answer_type = T_IND_ERROR_MSG;
    *payload = error_entry(entry);
    return Reply::answer;
  };
  switch (type) {
    case T_SEC_START:
      sec_pack_.insert(sec_pack_.end(), p, p + size);
      // The pack may arrive in pieces, so the load map is replaced only once 2048 bytes are there.
      // Its eight 16-byte entries start at 1920 and end exactly at 2048; an entry of length 0 is
      // unused. Each piece also restarts the checksums.
      if (sec_pack_.size() >= kSecPackSize) {
        load_map_.clear();
        for (size_t i = 0; i < 8; ++i) {
          const uint8_t* entry = sec_pack_.data() + kLoadMapAt + 16 * i;
          if (read_le(entry + 4, 4) != 0) load_map_.push_back({read_le(entry, 4), read_le(entry + 4, 4)});
        }
        sec_pack_.clear();
      }
      session_xor_ = 0;
      region_word_ = 0;
      region_pos_ = 0;
      *payload = {replies::kDone, 0};
      return Reply::answer;
    case T_SEC_END: {
      // The sum has to be taken before the resets below, and it includes the region still open.
      const uint16_t sum = session_checksum();
      session_xor_ = 0;
      region_word_ = 0;
      region_pos_ = 0;
      sec_pack_.clear();
      *payload = {loader.sec_end_verdict, 0};
      if (loader.checksum_answer) {
        const uint16_t sent = loader.spoil_checksum ? static_cast<uint16_t>(sum ^ replies::kChecksumSpoil) : sum;
        put_le(*payload, sent, 2);
      }
      return Reply::answer;
    }
    case T_FLASH_SET_ADDRESS:
    case T_SET_UPLOAD_ADDRESS:
      if (size < 4) break;
      // A new address starts a new region, so the checksum of the data written so far is put into
      // the session's first.
      close_region();
      address_ = read_le(p, 4);
      if (address_ >= flash_.size()) return fail(replies::kInvalidAddress);
      *payload = address_answer(0, address_);
      return Reply::answer;
    case T_FLASH_ERASE_START: {
      if (size < 8) break;
      const uint32_t start = read_le(p, 4);
      const uint32_t end = read_le(p + 4, 4);
      erase_polls_left_ = loader.erase_polls;
      if (end >= 0xFFFFFFFE) {  // the whole flash
        flash_.erase(0, flash_.size() - 1);
        erase_all_length_ = end;
        ++erase_all_count_;
        erase_start_ = 0;
        erase_end_ = flash_.size() - 1;
      } else {
        if (end < start || start >= flash_.size()) return fail(replies::kEraseOutside);
        // The end names the last 16-bit word (start + length - 2): its
        // second byte is erased too.
        const uint64_t last = uint64_t{end} + 1;
        if (!inside_load_map(start, last - start + 1)) return fail(replies::kEraseLoadMap);
        flash_.erase(start, static_cast<uint32_t>(std::min<uint64_t>(last, flash_.size() - 1)));
        erase_start_ = start;
        erase_end_ = end;
      }
      *payload = {replies::kDone, 0};
      return Reply::answer;
    }
    case T_FLASH_ERASE_CHECK: {
      // Completion is judged before the counter drops, so erase_polls = 2 gives two busy answers
      // and then success. For a span of 0x1000 the reported positions are start + 0x400, start +
      // 0x800 and then the end. An erase that never completes stays at half the span.
      const bool complete = !loader.erase_never_completes && erase_polls_left_ == 0;
      if (erase_polls_left_ > 0) --erase_polls_left_;
      const uint64_t span = uint64_t{erase_end_} - erase_start_;
      const uint32_t reached =
          complete ? erase_end_
                   : erase_start_ + static_cast<uint32_t>(span / 2 / (uint64_t{erase_polls_left_} + 1));
      *payload = {static_cast<uint8_t>(complete ? 1 : 0)};
      put_le(*payload, reached, 4);
      payload->push_back(0);
      return Reply::answer;
    }
    case T_FLASH_WRITE_BLOCK: {
      const uint32_t length = static_cast<uint32_t>(size);
      if (!inside_load_map(address_, length)) return fail(replies::kWriteLoadMap);
      if (!flash_.program(address_, p, length)) return fail(replies::kProgramFailed);
      // Only data that was really programmed is folded, so a refused write changes neither the
      // checksum nor the address. The answer then carries the checksum so far and the next address
      // to write.
      fold(p, length);
      address_ += length;
      *payload = address_answer(region_checksum(), address_);
      return Reply::answer;
    }
    case T_WRITE_IMAGE_RAW: {
      if (size < 4) break;
      raw_chunk_ = read_le(p, 4);
      raw_left_ = raw_chunk_;
      raw_prefix_left_ = is_mipi(setup_.boot.channel) || setup_.wire.mipi ? 4 : 0;
      // The load map's verdict is only stored here, because the announced bytes follow in any case
      // and have to be received as data. With nothing to come, neither data nor prefix, the answer
      // is given at once, as no later byte would trigger it.
      raw_refused_ = !inside_load_map(address_, raw_chunk_);
      if (raw_left_ == 0 && raw_prefix_left_ == 0) {
        *payload = {static_cast<uint8_t>(region_checksum()), static_cast<uint8_t>(region_checksum() >> 8)};
        return Reply::answer;
      }
      mode_ = Mode::raw_data;
      return Reply::none;
    }
    case T_FLASH_READ_BLOCK: {
      if (size < 2) break;
      const uint32_t length = read_le(p, 2);
      std::vector<uint8_t> data(length);
      if (!flash_.read(address_, data.data(), length)) return fail(replies::kReadFailed);
      address_ += length;
      *payload = std::move(data);
      return Reply::answer;
    }
    case T_OOS_CONTROL: {
      if (size < 16) break;
      const uint32_t action = read_le(p, 4);
      const uint32_t kind = read_le(p + 4, 4);
      // This pair of action and kind has an effect on the flash, and it arms the same polling
      // state as a normal erase. Other pairs just get the configured answer.
      if (action == 3 && kind == 8) {  // erase all
        flash_.erase(0, flash_.size() - 1);
        erase_all_length_ = read_le(p + 8, 4);
        ++erase_all_count_;
        erase_polls_left_ = loader.erase_polls;
        erase_start_ = 0;
        erase_end_ = flash_.size() - 1;
      }
      payload->clear();
      put_le(*payload, loader.oos_control_answer, 4);
      return Reply::answer;
    }
    case T_OOS_DATA_WRITE:
      *payload = {0, 0, 0, 0};
      return Reply::answer;
    case T_OOS_DATA_READ: {
      if (size < 4) break;
      const uint32_t count = read_le(p, 4);
      // The configured data is handed out in sequence over several reads, as oos_read_pos_ is kept
      // between them. Once it runs out, the rest of the answer stays zero.
      payload->assign(count, 0);
      const std::vector<uint8_t>& source = loader.oos_read_data;
      for (uint32_t i = 0; i < count && oos_read_pos_ < source.size(); ++i) (*payload)[i] = source[oos_read_pos_++];
      return Reply::answer;
    }
    default: return Reply::unknown;
  }
  return fail(replies::kInvalidLength);
}

}  // namespace sim
