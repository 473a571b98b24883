/*
 * Plays the target's side of a flash boot as a state machine fed with bytes. take() buffers what
 * the host sends and runs step() until a state lacks bytes or the session ends; the state methods
 * parse a message, note it in record_ and queue replies in out_, which take_output() drains. After
 * sync and PSI, a ready code leads to the RPSI commands or to the EBL download. The setup chooses
 * the answers and can silence, shorten or spoil them. The session ends as done, leaving further
 * bytes to the caller, or as dead, swallowing them.
 */
#include "boot_rom.h"

#include "boot_tables.h"
#include "target_replies.h"

#include <algorithm>

namespace sim {
namespace {

// Reads little-endian, starting from the last byte: 34 12 gives 0x1234. A width above 4 would push
// the upper bytes out of the result.
uint32_t le(const uint8_t* p, size_t width) {
  uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = value << 8 | p[i];
  return value;
}

void append_le(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t xor_of(const uint8_t* p, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= p[i];
  return x;
}

// MIPI boot ROMs exchange 32-bit words with their bytes reversed.
void reverse_words(std::vector<uint8_t>& bytes) {
  // Fills up to whole words first, so the swaps stay inside the buffer. Five bytes become eight,
  // and the fifth then stands last in its word behind three zeros.
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
}

}  // namespace

// PCIe has neither a sync nor a PSI header, so it starts at the body with a length taken from the
// setup. The other channels begin by waiting for the sync.
BootRom::BootRom(const BootSetup& setup)
    : setup_(setup),
      state_(setup.channel == BootChannel::pcie ? State::psi_body : State::sync),
      alignment_(boot_alignment(setup)) {
  info_.assign(27, 0);
  // The first byte counts the bytes after it: 26 of the 27. The three serial words fill positions
  // 9 to 20, low byte first, and the rest stays zero.
  info_[0] = 26;
  info_[1] = setup.chip_id;
  info_[2] = setup.version;
  info_[3] = setup.boot_config;
  info_[4] = setup.security_level;
  info_[5] = setup.flash_status;
  info_[6] = setup.customer_config;
  info_[7] = setup.num_x;
  info_[8] = setup.num_y;
  for (int w = 0; w < 3; ++w) {
    for (int i = 0; i < 4; ++i) info_[9 + 4 * w + i] = static_cast<uint8_t>(setup.serial[w] >> (8 * i));
  }
  if (setup.channel == BootChannel::pcie) record_.psi_length = setup.pcie_psi_length;
  if (setup.core_dump) dump_ = std::make_unique<CoreDumpServer>(*setup.core_dump);
}

// Only PCIe speaks first. The channel is tested before silent(), as that call would otherwise end
// the session of another channel here. The 60-byte block starts with the ack, or 0 if none is set,
// followed by the info bytes.
std::vector<uint8_t> BootRom::power_on() {
  if (setup_.channel != BootChannel::pcie || silent(BootStep::sync)) return {};
  std::vector<uint8_t> bytes(60, 0);
  bytes[0] = static_cast<uint8_t>(setup_.ack >= 0 ? setup_.ack : 0);
  std::copy(info_.begin(), info_.end(), bytes.begin() + 1);
  bytes.resize(bytes.size() - std::min<size_t>(setup_.info_short_by, bytes.size()));
  record_.synchronised = true;
  return bytes;
}

// Returns how many of the given bytes were used. When the session becomes done in the middle of a
// block, the rest is left to the caller: if 6 of 10 bytes complete the last step, the result is 6.
// A done ROM takes nothing, a dead one takes everything and does not answer.
size_t BootRom::take(const uint8_t* data, size_t size) {
  if (state_ == State::done || state_ == State::dead) return state_ == State::dead ? size : 0;
  // A whole call counts as one missed sync, whatever its size or content. With sync_ignored at 3,
  // the fourth call is the first to be looked at.
  if (state_ == State::sync && !setup_.exec_start && record_.syncs_missed < setup_.sync_ignored) {
    ++record_.syncs_missed;
    return size;
  }
  in_.insert(in_.end(), data, data + size);
  // One block may hold several messages, so steps go on until one returns false, either for want
  // of bytes or because the session has ended.
  while (state_ != State::done && state_ != State::dead && step()) {
  }
  size_t leftover = 0;
  if (state_ == State::done) leftover = std::min(in_.size() - used_, size);
  if (state_ == State::dead || state_ == State::done) {
    in_.clear();
    // The buffer is emptied only when all of it has been used. Until then used_ marks where the
    // next step starts, and a partial message stays for the next call.
    used_ = 0;
  } else if (used_ > 0 && used_ == in_.size()) {
    in_.clear();
    used_ = 0;
  }
  return size - leftover;
}

std::vector<uint8_t> BootRom::take_output() {
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}

// Hands out a pending rate once and then clears it; 0 means no change. The rate stays apart from
// the output, so a caller can deliver the reply before it switches.
uint32_t BootRom::take_baud_change() {
  const uint32_t baud = baud_change_;
  baud_change_ = 0;
  if (baud != 0) record_.bauds.push_back(baud);
  return baud;
}

// Has a side effect: on a match it makes the session dead. Call it only at the point where the
// answer would be sent, and send nothing once it returns true.
bool BootRom::silent(BootStep step) {
  if (setup_.silent_at != step) return false;
  state_ = State::dead;
  return true;
}

// On mipi32 a 4-byte length goes in front, so a two-byte answer starts with 02 00 00 00. Other
// channels get the bytes alone.
void BootRom::send_prefixed(const std::vector<uint8_t>& bytes) {
  if (setup_.channel == BootChannel::mipi32) append_le(out_, static_cast<uint32_t>(bytes.size()), 4);
  send(bytes);
}

bool BootRom::step() {
  switch (state_) {
    case State::sync: return take_sync();
    case State::psi_header: return take_psi_header();
    case State::psi_body: return take_psi_body();
    case State::skip_psi: return take_skip_psi();
    case State::rpsi_command: return take_rpsi_command();
    case State::mrc_data: return take_mrc_data();
    case State::ebl_header: return take_ebl_header();
    case State::ebl_body: return take_ebl_body();
    case State::done:
    case State::dead: return false;
  }
  return false;
}

// Counts each EXEC and ignores the first exec_ignored of them: with 2, the third starts the EBL.
// Returning true makes the loop look for a further EXEC in the same block. If none is found
// nothing is dropped, so one split over two calls is still recognised.
bool BootRom::take_exec() {
  static const std::string kExec = "EXEC";
  const auto begin = in_.begin() + static_cast<std::ptrdiff_t>(used_);
  const auto found = std::search(begin, in_.end(), kExec.begin(), kExec.end());
  if (found == in_.end()) return false;
  used_ = static_cast<size_t>(found - in_.begin()) + kExec.size();
  ++record_.exec_commands;
  if (record_.exec_commands > setup_.exec_ignored) ebl_runs();
  return true;
}

bool BootRom::take_sync() {
  if (setup_.exec_start) return take_exec();
  const std::string pattern = sync_pattern(setup_);
  const auto begin = in_.begin() + static_cast<std::ptrdiff_t>(used_);
  const auto found = std::search(begin, in_.end(), pattern.begin(), pattern.end());
  if (found == in_.end()) {
    // Keep only what could still start the pattern.
    const size_t keep = std::min(in_.size() - used_, pattern.size() - 1);
    record_.sync_bytes.insert(record_.sync_bytes.end(), begin, in_.end() - static_cast<std::ptrdiff_t>(keep));
    used_ = in_.size() - keep;
    return false;
  }
  const auto end = found + static_cast<std::ptrdiff_t>(pattern.size());
  record_.sync_bytes.insert(record_.sync_bytes.end(), begin, end);
  used_ = static_cast<size_t>(end - in_.begin());
  if (silent(BootStep::sync)) return false;
  record_.synchronised = true;
  std::vector<uint8_t> answer;
  // A negative ack means that none is sent, and the answer then starts with the info bytes.
  if (setup_.ack >= 0) answer.push_back(static_cast<uint8_t>(setup_.ack));
  std::vector<uint8_t> info = info_;
  info.resize(target_info_length(setup_), 0);
  answer.insert(answer.end(), info.begin(), info.end());
  // The cut comes after ack and info are joined, so it takes bytes from the end, and before the
  // word reversal, which fills up to whole words again.
  answer.resize(answer.size() - std::min<size_t>(setup_.info_short_by, answer.size()));
  if (is_mipi(setup_.channel)) reverse_words(answer);
  send(answer);
  // These two acks on a serial line lead to the skip-PSI request in place of a PSI header.
  const bool skip = setup_.channel == BootChannel::serial && (setup_.ack == 0xF1 || setup_.ack == 0xF2);
  state_ = skip ? State::skip_psi : State::psi_header;
  return true;
}

// Throws away bytes until 0x30 opens a header, answering speed-up requests on the way. An
// incomplete header stays in the buffer, and its first byte is looked at again on the next call.
bool BootRom::take_psi_header() {
  while (used_ < in_.size()) {
    const uint8_t byte = in_[used_];
    if (byte == 'A' || byte == 'T') {  // late repeats of the sync
      ++used_;
      continue;
    }
    if (byte == 0x40 || byte == 0x10) {  // speed-up exchange
      ++used_;
      record_.speed_up_bytes.push_back(byte);
      if (silent(BootStep::speed_up)) return false;
      // 0x40 is answered with 0xAA and leaves a new rate to be picked up; 0x10 is only echoed and
      // changes nothing.
      if (byte == 0x40) {
        send({0xAA});
        baud_change_ = setup_.speed_up_baud;
      } else {
        send({0x10});
      }
      continue;
    }
    if (byte != 0x30) {
      ++used_;
      continue;
    }
    const size_t header = static_cast<size_t>(psi_header_size(setup_, info_.data()));
    if (in_.size() - used_ < header) return false;
    const uint8_t* p = in_.data() + used_;
    record_.psi_header.assign(p, p + header);
    if (header == 4 && psi_header_ends_in_ff(setup_)) {
      // In this form a last byte of 0xFF is a filler and the length has two bytes: 30 00 20 FF
      // means 0x2000. With any other last byte it has three: 30 00 20 01 means 0x012000.
      record_.psi_length = p[3] == 0xFF ? le(p + 1, 2) : le(p + 1, 3);
    } else {
      record_.psi_length = le(p + 1, header - 1);
    }
    used_ += header;
    state_ = State::psi_body;
    return true;
  }
  return false;
}

bool BootRom::take_psi_body() {
  const uint32_t length = record_.psi_length;
  const size_t padded = length + length % alignment_;
  // Waits for the body, its padding and a trailer of alignment_ bytes, of which the first is the
  // checksum. Nothing is used up until all of it is there.
  if (in_.size() - used_ < padded + alignment_) return false;
  const uint8_t* p = in_.data() + used_;
  record_.psi_checksum = p[padded];
  // The checksum is the XOR of the body without its padding. The result is recorded before an
  // override can change the answer, so the record shows what really arrived.
  record_.psi_checksum_ok = xor_of(p, length) == record_.psi_checksum;
  used_ += padded + alignment_;
  if (silent(BootStep::psi_answer)) return false;
  uint8_t answer = record_.psi_checksum_ok ? setup_.psi_answer : replies::kBadPsiAnswer;
  if (setup_.psi_answer_override >= 0) answer = static_cast<uint8_t>(setup_.psi_answer_override);
  std::vector<uint8_t> bytes(psi_answer_size(setup_), 0);
  bytes[0] = answer;
  send(bytes);
  // These two answers mean that the EBL starts straight away, without a ready code or a download.
  // Of the others, only 0x01 and 0xC1 go on to the ready code; the rest are sent and end the
  // session.
  if (answer == 0x0B || answer == 0xB1) {
    ebl_runs();
    return false;
  }
  if (answer != 0x01 && answer != 0xC1) {
    state_ = State::dead;
    return false;
  }
  if (silent(BootStep::ready_code)) return false;
  send_ready_code(setup_.ready_code);
  return state_ != State::dead;
}

// Sends the code low byte first, so 0xAA00 goes out as 00 AA, and picks the next state from it.
// 0xAAAA announces a two-byte EBL length and 0xAA00 a four-byte one; mipi32 uses its own header in
// either case. 0xEE00 is followed by the error words and ends the session.
void BootRom::send_ready_code(uint16_t code) {
  send_prefixed({static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)});
  switch (code) {
    case 0xAA00:
    case 0xAAAA:
      ebl_two_byte_length_ = code == 0xAAAA;
      state_ = State::ebl_header;
      break;
    case 0xCD00:
    case 0xDD01: state_ = State::rpsi_command; break;
    case 0xEE00:
      for (uint32_t word : setup_.psi_error) append_le(out_, word, 4);
      state_ = State::dead;
      break;
    default: state_ = State::dead; break;
  }
}

bool BootRom::take_skip_psi() {
  while (used_ < in_.size() && (in_[used_] == 'A' || in_[used_] == 'T')) ++used_;  // late sync repeats
  if (in_.size() - used_ < 2) return false;
  record_.skip_psi_request.assign(in_.begin() + static_cast<std::ptrdiff_t>(used_),
                                  in_.begin() + static_cast<std::ptrdiff_t>(used_ + 2));
  used_ += 2;
  if (silent(BootStep::skip_psi)) return false;
  send({setup_.skip_psi_answer, setup_.skip_psi_running});
  // Both bytes must fit: one of the three accepting answers and 0xDD as the second. The pair is
  // sent as set up even when it ends the session.
  const bool accepted = setup_.skip_psi_answer == 0x01 || setup_.skip_psi_answer == 0x10 ||
                        setup_.skip_psi_answer == 0x20;
  state_ = accepted && setup_.skip_psi_running == 0xDD ? State::rpsi_command : State::dead;
  return state_ != State::dead;
}

// A response has 8 bytes: value, code and the XOR of the value's two halves with the code. For
// value 0x12345678 and code 5 the check is 0x5678 ^ 0x1234 ^ 5 = 0x4449. bad_check_at counts
// responses from 0 and spoils the one it names.
void BootRom::send_rpsi_response(uint32_t value, uint16_t code) {
  uint16_t check = static_cast<uint16_t>((value & 0xFFFF) ^ (value >> 16) ^ code);
  if (rpsi_responses_++ == setup_.rpsi.bad_check_at) check ^= 0x00FF;
  append_le(out_, value, 4);
  append_le(out_, code, 2);
  append_le(out_, check, 2);
}

bool BootRom::take_rpsi_command() {
  if (in_.size() - used_ < 8) return false;
  const uint8_t* p = in_.data() + used_;
  const RpsiCommand command{le(p, 4), static_cast<uint16_t>(le(p + 4, 2)),
                            le(p + 6, 2) == ((le(p, 2) ^ le(p + 2, 2) ^ le(p + 4, 2)) & 0xFFFF)};
  used_ += 8;
  record_.rpsi.push_back(command);
  const bool running_confirmed = record_.system_running;
  // With a good check, codes 2 and 9 end the command phase. After a confirmed code 7 the session
  // is done; otherwise a ready code follows, which normally opens the EBL download. With a bad
  // check they are treated like other commands.
  if (command.check_ok && (command.code == 2 || command.code == 9)) {
    if (running_confirmed) {  // the system software runs; no EBL is loaded
      state_ = State::done;
      return false;
    }
    if (silent(BootStep::ready_code)) return false;
    send_ready_code(setup_.rpsi.ebl_ready);
    return state_ != State::dead;
  }
  if (silent(BootStep::rpsi_response)) return false;
  // The dump server gets the raw 8 bytes before the check is judged here, so its replies do not
  // depend on check_ok.
  if (dump_ && (command.code == kCoreDumpListCode || command.code == kCoreDumpFileCode)) {
    dump_->take(p, 8);
    send(dump_->take_output());
    return true;
  }
  if (!command.check_ok) {
    send_rpsi_response(0, replies::kRpsiCheckMismatch);
    return true;
  }
  switch (command.code) {
    case 1:
      send_rpsi_response(0, setup_.rpsi.baud);
      // The new rate is the command's value and becomes pending only when the answer is 0, that
      // is, when the change was accepted.
      if (setup_.rpsi.baud == 0) baud_change_ = command.value;
      break;
    case 8:
      send_rpsi_response(0, setup_.rpsi.usb_switch);
      record_.switched_to_usb = setup_.rpsi.usb_switch == 0;
      break;
    case 7:
      send_rpsi_response(0, setup_.rpsi.confirm);
      record_.system_running = setup_.rpsi.confirm == 0;
      break;
    // Answered by a run of zero bytes in place of the usual 8-byte response.
    case 16: out_.insert(out_.end(), replies::kCoreDumpListSize, 0); break;
    case 32:
      // The value is the size of the data that follows. No response goes out until take_mrc_data
      // has all of it.
      mrc_expected_ = command.value;
      state_ = State::mrc_data;
      break;
    default: send_rpsi_response(0, replies::kRpsiUnknownCommand); break;
  }
  return true;
}

bool BootRom::take_mrc_data() {
  if (in_.size() - used_ < mrc_expected_) return false;
  record_.mrc_data.assign(in_.begin() + static_cast<std::ptrdiff_t>(used_),
                          in_.begin() + static_cast<std::ptrdiff_t>(used_ + mrc_expected_));
  used_ += mrc_expected_;
  state_ = State::rpsi_command;
  // Result 5 means that data comes back: the response's value then holds its size, followed by a
  // 4-byte result and the data. For other results the value is 0 and nothing follows.
  const bool training = setup_.rpsi.mrc == 5;
  send_rpsi_response(training ? static_cast<uint32_t>(setup_.rpsi.mrc_data.size()) : 0, setup_.rpsi.mrc);
  if (training) {
    append_le(out_, setup_.rpsi.mrc_result, 4);
    send(setup_.rpsi.mrc_data);
  }
  return true;
}

bool BootRom::take_ebl_header() {
  const bool wide = setup_.channel == BootChannel::mipi32;
  const size_t header = wide ? 12 : (ebl_two_byte_length_ ? 2 : 4);
  if (in_.size() - used_ < header) return false;
  const uint8_t* p = in_.data() + used_;
  record_.ebl_header.assign(p, p + header);
  if (wide) {
    record_.ebl_length = le(p + 4, 4);
    const uint32_t length = record_.ebl_length;
    // The mipi32 header has three words: 12, the EBL's length, and the size of body, padding and
    // 4-byte checksum. For length 10 and alignment 4 the last is 10 + 2 + 4 = 16. A mismatch is
    // only recorded and does not change the handshake.
    record_.ebl_header_ok = le(p, 4) == 12 && le(p + 8, 4) == length + length % alignment_ + 4;
  } else {
    record_.ebl_length = le(p, header);
    record_.ebl_header_ok = true;
  }
  used_ += header;
  if (silent(BootStep::ebl_handshake)) return false;
  const uint8_t second = setup_.ebl_handshake_override >= 0 ? static_cast<uint8_t>(setup_.ebl_handshake_override) : 0xCC;
  send_prefixed({0xCC, second});
  // A spoilt handshake is a module that will not take the EBL.
  state_ = setup_.ebl_handshake_override >= 0 ? State::dead : State::ebl_body;
  return state_ != State::dead;
}

bool BootRom::take_ebl_body() {
  const uint32_t length = record_.ebl_length;
  const size_t padded = length + length % alignment_;
  // MIPI sends the checksum as a 32-bit word. As the XOR is a single byte, the word's upper three
  // bytes must be zero for a match.
  const size_t checksum_size = is_mipi(setup_.channel) ? 4 : 1;
  if (in_.size() - used_ < padded + checksum_size) return false;
  const uint8_t* p = in_.data() + used_;
  record_.ebl_checksum = le(p + padded, checksum_size);
  record_.ebl_checksum_ok = xor_of(p, length) == record_.ebl_checksum;
  used_ += padded + checksum_size;
  if (silent(BootStep::ebl_answer)) return false;
  uint8_t verdict = record_.ebl_checksum_ok ? 0xA5 : replies::kBadEblAnswer;
  if (setup_.ebl_answer_override >= 0) verdict = static_cast<uint8_t>(setup_.ebl_answer_override);
  // Echoes the low byte of the checksum received, then the verdict. An override decides the
  // verdict alone, so 0xA5 set there accepts an EBL whose checksum is wrong.
  send_prefixed({static_cast<uint8_t>(record_.ebl_checksum), verdict});
  if (verdict != 0xA5) {
    state_ = State::dead;
    return false;
  }
  ebl_runs();
  return false;
}

// Last step of each way that starts an EBL. With file_request set, the session is done without the
// info block; otherwise the block is padded, shortened if the setup says so, and sent before the
// state changes to done.
void BootRom::ebl_runs() {
  if (setup_.file_request) {
    state_ = State::done;
    return;
  }
  if (silent(BootStep::ebl_info)) return;
  std::vector<uint8_t> info = setup_.ebl_info.bytes();
  info.resize(info.size() + info.size() % alignment_, 0);
  info.resize(info.size() - std::min<size_t>(setup_.ebl_info_short_by, info.size()));
  send_prefixed(info);
  state_ = State::done;
}

}  // namespace sim
