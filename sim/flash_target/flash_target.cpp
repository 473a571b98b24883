#include "flash_target.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr int kChannels = 33;
FlashTarget* g_targets[kChannels];

uint32_t le(const uint8_t* p, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | p[i];
  return value;
}

std::vector<uint8_t> status_answer(bool ok, uint32_t address, size_t size) {
  std::vector<uint8_t> out(size, 0);
  out[0] = ok ? 1 : 0;
  for (size_t i = 0; i < 4 && 2 + i < size; ++i) out[2 + i] = static_cast<uint8_t>(address >> (8 * i));
  return out;
}

// An IndErrorMsg payload with one table-B entry.
std::vector<uint8_t> error_report(uint16_t module, uint16_t line, uint16_t code) {
  std::vector<uint8_t> out(64, 0);
  const uint16_t fields[4] = {module, line, 1, code};
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<uint8_t>(fields[i]);
    out[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
  return out;
}

}  // namespace

FlashTarget::FlashTarget(const TargetSetup& setup)
    : setup_(setup), flash_(setup.flash_size, setup.sector_size), link_(setup.link_rate, setup.link_latency) {
  if (setup_.wire.kind == 0x320) setup_.wire.kind = 0x220;
}

FlashTarget::~FlashTarget() {
  if (channel_ != 0 && g_targets[channel_] == this) g_targets[channel_] = nullptr;
}

void FlashTarget::attach(uint8_t channel) {
  if (channel >= kChannels) return;
  channel_ = channel;
  g_targets[channel] = this;
}

void FlashTarget::port_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  FlashTarget* target = channel < kChannels ? g_targets[channel] : nullptr;
  *written = size;
  if (target != nullptr) target->take_input(data, size);
}

void FlashTarget::port_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read) {
  FlashTarget* target = channel < kChannels ? g_targets[channel] : nullptr;
  *read = 0;
  if (target == nullptr) return;
  const size_t taken = std::min<size_t>(size, target->pending_answer_bytes());
  std::memcpy(buffer, target->answer_.data() + target->answer_read_, taken);
  target->answer_read_ += taken;
  if (target->answer_read_ == target->answer_.size()) {
    target->answer_.clear();
    target->answer_read_ = 0;
  }
  *read = static_cast<uint32_t>(taken);
}

uint32_t FlashTarget::port_rx_avail(uint8_t channel) {
  FlashTarget* target = channel < kChannels ? g_targets[channel] : nullptr;
  return target != nullptr ? static_cast<uint32_t>(target->pending_answer_bytes()) : 0;
}

void FlashTarget::take_input(const uint8_t* data, uint32_t size) {
  link_.host_sent(size);
  if (framing_lost_) return;
  // Whole frames are served straight from the host's bytes.
  const bool direct = input_.empty();
  if (!direct) input_.insert(input_.end(), data, data + size);
  const uint8_t* base = direct ? data : input_.data();
  const size_t total = direct ? size : input_.size();
  for (;;) {
    Frame frame;
    const size_t used = take_frame(setup_.wire, base + input_read_, total - input_read_, &frame);
    if (used == 0) break;
    if (used == SIZE_MAX) {
      // A real loader would lose sync here; the host then times out.
      framing_lost_ = true;
      break;
    }
    input_read_ += used;
    handle(frame);
  }
  if (direct) {
    if (!framing_lost_ && input_read_ < size) input_.assign(data + input_read_, data + size);
    input_read_ = 0;
  } else if (input_read_ == input_.size()) {
    input_.clear();
    input_read_ = 0;
  }
}

std::vector<uint8_t> FlashTarget::answer_for(const Frame& frame, uint16_t* type) {
  *type = frame.type;
  if (!frame.checksum_ok || !frame.markers_ok) {
    *type = T_RSP_CHECKSUM_ERROR;
    return std::vector<uint8_t>(2, 0);
  }
  // With skipping on, every request starts with the skipped-block count.
  const size_t skip = setup_.skip_prefix ? 4 : 0;
  if (frame.length < skip) {
    *type = T_IND_ERROR_MSG;
    return error_report(3, 4, 28);  // "Invalid data length."
  }
  const uint8_t* p = frame.payload + skip;
  const size_t size = frame.length - skip;
  if (skip != 0 && frame.type == T_FLASH_WRITE_BLOCK) address_ += le(frame.payload, 2) * setup_.skipped_block_size;
  switch (frame.type) {
    case T_FLASH_SET_ADDRESS:
      if (size < 4) break;
      address_ = le(p, 4);
      return status_answer(address_ < flash_.size(), address_, 6);
    case T_FLASH_ERASE_START: {
      if (size < 8) break;
      const bool ok = flash_.erase(le(p, 4), std::min<uint32_t>(le(p + 4, 4), flash_.size() - 1));
      return status_answer(ok, 0, 2);
    }
    case T_FLASH_ERASE_CHECK: return status_answer(true, address_, 6);
    case T_FLASH_WRITE_BLOCK: {
      const uint32_t length = static_cast<uint32_t>(size);
      const bool ok = flash_.program(address_, p, length);
      if (!ok) {
        *type = T_IND_ERROR_MSG;
        return error_report(28, 1, 23);  // "Flash device programming failed."
      }
      address_ += length;
      return status_answer(true, address_, 6);
    }
    case T_FLASH_READ_BLOCK: {
      if (size < 2) break;
      const uint32_t length = le(p, 2);
      std::vector<uint8_t> data(length);
      if (!flash_.read(address_, data.data(), length)) {
        *type = T_IND_ERROR_MSG;
        return error_report(28, 2, 25);  // "Flash device read failed."
      }
      address_ += length;
      return data;
    }
    default: break;
  }
  *type = T_IND_ERROR_MSG;
  return error_report(3, 3, 40);  // "Unknown message type received."
}

void FlashTarget::handle(const Frame& frame) {
  const uint32_t number = requests_++;
  Exchange exchange{frame.type, static_cast<uint32_t>(frame.length), 0, frame.checksum_ok, 0};
  if (setup_.skip_prefix && frame.length >= 2) exchange.skipped = static_cast<uint16_t>(le(frame.payload, 2));
  uint16_t type = 0;
  std::vector<uint8_t> payload = answer_for(frame, &type);
  const bool unanswered = setup_.unconfirmed_writes && frame.type == T_FLASH_WRITE_BLOCK && type == frame.type;
  bool wrong_checksum = false;
  const Fault* byte_fault = nullptr;
  for (const Fault& fault : faults_) {
    if (fault.request != number && !(fault.kind == Fault::SILENCE && number > fault.request)) continue;
    switch (fault.kind) {
      case Fault::SILENCE: silent_ = true; break;
      case Fault::ERROR_INDICATION:
        type = T_IND_ERROR_MSG;
        payload = fault.entries;
        break;
      case Fault::ERROR_TYPE: type = fault.type; break;
      case Fault::WRONG_CHECKSUM: wrong_checksum = true; break;
      default: byte_fault = &fault; break;
    }
  }
  if (silent_ || (unanswered && type == frame.type)) {
    transcript_.push_back(exchange);
    return;
  }
  std::vector<uint8_t> bytes = make_frame(setup_.wire, type, payload, wrong_checksum);
  if (byte_fault != nullptr && byte_fault->kind == Fault::CORRUPT_BYTE && byte_fault->offset < bytes.size()) {
    bytes[byte_fault->offset] ^= 0xFF;
  }
  if (byte_fault != nullptr && byte_fault->kind == Fault::DROP_BYTES) {
    bytes.resize(bytes.size() - std::min<size_t>(byte_fault->count, bytes.size()));
  }
  exchange.answer_bytes = static_cast<uint32_t>(bytes.size());
  transcript_.push_back(exchange);
  link_.target_answered(bytes.size());
  answer_.insert(answer_.end(), bytes.begin(), bytes.end());
}

}  // namespace sim
