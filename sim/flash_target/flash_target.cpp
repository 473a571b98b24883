/*
 * Plays a flash module behind emulated ports: bytes the host writes enter through port_tx and go
 * to the handler of the current mode, and answers collect in answer_ until port_rx takes them. A
 * booting target starts in one of two ROM modes and can move on to the loader, which cuts the
 * stream into frames. There handle records a request and has its answer built, emit applies
 * scripted faults and queues the framed result, and after_answer then makes the changes the
 * request asked for. The work runs inside the host's own write call; an incomplete frame waits in
 * input_ for the next one.
 */
#include "flash_target.h"

#include "target_answers.h"
#include "target_replies.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

constexpr int kChannels = 33;
// Indexed by channel and not owning: attach fills a slot, and the static port functions find their
// object through it.
FlashTarget* g_targets[kChannels];
FlashTarget::BaudSource g_baud_source = nullptr;

FlashTarget* target_of(uint8_t channel) { return channel < kChannels ? g_targets[channel] : nullptr; }

// A UART listening at another rate sees different bytes than were sent.
uint8_t garble(uint8_t byte) { return static_cast<uint8_t>((byte << 3 | byte >> 5) ^ 0xA7); }

// The loader's frame format once its EBL runs: by the protocol it offered.
WireSetup loader_wire(const BootSetup& boot, uint32_t ebl_length) {
  WireSetup wire;
  const EblInfo& info = boot.ebl_info;
  const bool mipi = boot.channel == BootChannel::mipi22 || boot.channel == BootChannel::mipi32;
  wire.mipi = boot.channel == BootChannel::mipi32;
  wire.alignment = mipi ? 4 : 1;
  wire.package_size = 2048;
  // The checks run from strongest to weakest: a header fixed by the setup wins over what the EBL
  // offers. For example, protocol 2 on mipi22 with bit 0 of caps[6] and bit 2 of ext[4] set gives
  // 0x220, while the same EBL on a serial channel falls through to 0x110.
  const uint8_t protocol = info.caps[0];
  const bool extended = (info.caps[6] & 1) != 0;
  if (boot.loader_header != 0) {
    wire.kind = boot.loader_header == 0x320 ? 0x220 : boot.loader_header;
  } else if (protocol == 3 || (protocol != 0 && mipi && extended && (info.ext[4] & 0x04) != 0)) {
    wire.kind = 0x220;
  } else if (protocol == 1 && info.major == 0xFFFF && info.minor == 0xFFFF &&
             (ebl_length == 109072 || ebl_length == 109376)) {
    wire.kind = 0x120;  // the one EBL build that frames in 32 bits
  } else {
    wire.kind = 0x110;
  }
  return wire;
}

}  // namespace

FlashTarget::FlashTarget(const TargetSetup& setup)
    : setup_(setup),
      flash_(setup.flash_size, setup.sector_size),
      link_(setup.link_rate, setup.link_latency),
      rom_(std::make_unique<BootRom>(setup.boot)),
      client_(std::make_unique<FileRequestClient>(setup.loader.file_request)) {
  // Same mapping as in loader_wire, needed here for a target that starts directly in its loader
  // with the wire from its setup.
  if (setup_.wire.kind == 0x320) setup_.wire.kind = 0x220;
  // The loader after an older ROM offers what this setup's EBL would.
  if (setup_.boot.legacy_rom && setup_.boot.legacy_rom->ebl_info.empty()) {
    // Has to happen before start_rom, which builds the older ROM from this part of the setup.
    setup_.boot.legacy_rom->ebl_info = setup_.boot.ebl_info.bytes();
  }
  if (setup_.boot.enabled) start_rom();
}

// Power-on in the boot ROM: the current one or the older platforms' one.
void FlashTarget::start_rom() {
  if (setup_.boot.legacy_rom) {
    legacy_ = std::make_unique<LegacyRom>(*setup_.boot.legacy_rom);
    mode_ = Mode::legacy_rom;
    return;
  }
  mode_ = Mode::rom;
  // Only on PCIe does the ROM speak first; on the other channels nothing is queued until the host
  // writes.
  if (setup_.boot.channel == BootChannel::pcie) queue(rom_->power_on());
}

FlashTarget::~FlashTarget() {
  // Another target may have been attached to the same channel since, and its slot must stay.
  if (channel_ != 0 && g_targets[channel_] == this) g_targets[channel_] = nullptr;
}

void FlashTarget::attach(uint8_t channel) {
  if (channel >= kChannels) return;
  channel_ = channel;
  g_targets[channel] = this;
}

// Searches from the newest entry back. The pointer refers into transcript_, so it is good only
// until the next request is recorded.
const Exchange* FlashTarget::last(uint16_t type) const {
  for (auto it = transcript_.rbegin(); it != transcript_.rend(); ++it) {
    if (it->type == type) return &*it;
  }
  return nullptr;
}

// A channel without a target swallows the bytes and reports them written, whereas a vanished
// target reports zero, which is how the host can notice the loss.
void FlashTarget::port_tx(uint8_t channel, const uint8_t* data, uint32_t size, uint32_t* written) {
  FlashTarget* target = target_of(channel);
  *written = size;
  if (target == nullptr) return;
  if (target->vanished_) {
    *written = 0;
    return;
  }
  // Refreshed before the input is taken, because garbling compares this rate with the module's for
  // the bytes that follow.
  if (g_baud_source != nullptr) target->host_baud_ = g_baud_source(channel);
  target->take_input(data, size);
}

void FlashTarget::port_rx(uint8_t channel, uint8_t* buffer, uint32_t size, uint32_t* read) {
  FlashTarget* target = target_of(channel);
  *read = 0;
  if (target == nullptr || target->vanished_) return;
  const size_t taken = std::min<size_t>(size, target->pending_answer_bytes());
  if (taken == 0) return;
  std::memcpy(buffer, target->answer_.data() + target->answer_read_, taken);
  target->answer_read_ += taken;
  // The buffer is reset only once it is fully read; until then answer_read_ marks the front, so
  // partial reads move no data.
  if (target->answer_read_ == target->answer_.size()) {
    target->answer_.clear();
    target->answer_read_ = 0;
  }
  *read = static_cast<uint32_t>(taken);
}

uint32_t FlashTarget::port_rx_avail(uint8_t channel) {
  FlashTarget* target = target_of(channel);
  if (target == nullptr || target->vanished_) return 0;
  return static_cast<uint32_t>(target->pending_answer_bytes());
}

void FlashTarget::set_baud_source(BaudSource source) { g_baud_source = source; }

void FlashTarget::port_set_baud(uint8_t channel, uint32_t baud) {
  FlashTarget* target = target_of(channel);
  if (target != nullptr) target->host_baud_ = baud;
}

// Only a booted target on a serial channel can garble, and only when both rates are known. A
// target_baud_ of 0 means the ROM has not locked on to a rate yet, so the sync bytes pass
// unchanged.
bool FlashTarget::garbling() const {
  if (!setup_.boot.enabled || setup_.boot.channel != BootChannel::serial || host_baud_ == 0 || target_baud_ == 0) {
    return false;
  }
  if (rom_ != nullptr && rom_->record().switched_to_usb) return false;
  // A UART takes a rate within 2 % of its own (the older ROM's divider never
  // hits a standard rate exactly).
  const uint32_t difference = host_baud_ > target_baud_ ? host_baud_ - target_baud_ : target_baud_ - host_baud_;
  // Multiplying by 50 tests 2 % without division, in 64 bits so it can't overflow. At 115200 a
  // difference of 2304 still passes and 2305 garbles.
  return difference * 50ull > target_baud_;
}

// Zero means that no change was requested, so callers can pass on what the ROM reports without
// checking it.
void FlashTarget::switch_baud(uint32_t baud) {
  if (baud == 0) return;
  target_baud_ = baud;
  bauds_.push_back(baud);
}

// Garbling is decided here, with the rates at the time of queueing, not when the host reads. An
// answer that must go out at the old rate therefore has to be queued before switch_baud.
void FlashTarget::queue(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return;
  const size_t at = answer_.size();
  answer_.insert(answer_.end(), bytes.begin(), bytes.end());
  if (garbling()) {
    for (size_t i = at; i < answer_.size(); ++i) answer_[i] = garble(answer_[i]);
  }
}

void FlashTarget::take_input(const uint8_t* data, uint32_t size) {
  link_.host_sent(size);
  if (garbling()) {
    scratch_.assign(data, data + size);
    for (uint8_t& byte : scratch_) byte = garble(byte);
    garbled_ += size;
    data = scratch_.data();
  }
  if (input_.empty()) {
    // Whole frames are served straight from the host's bytes.
    const size_t used = consume(data, size);
    if (used < size) input_.assign(data + used, data + size);
    return;
  }
  // New bytes must join the leftover ones before parsing, since a frame may be split over several
  // writes.
  input_.insert(input_.end(), data, data + size);
  const size_t used = consume(input_.data(), input_.size());
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
}

// Chooses the handler anew on each round, because a step can change the mode in the middle of a
// write: bytes behind the end of a boot already belong to the loader. A step of 0 means the
// handler needs more bytes, and the caller keeps the rest.
size_t FlashTarget::consume(const uint8_t* data, size_t size) {
  size_t used = 0;
  while (used < size) {
    size_t step = 0;
    switch (mode_) {
      case Mode::rom: step = consume_rom(data + used, size - used); break;
      case Mode::loader: step = consume_frames(data + used, size - used); break;
      case Mode::raw_data: step = consume_raw(data + used, size - used); break;
      case Mode::file_request: step = consume_file_request(data + used, size - used); break;
      case Mode::silent: step = size - used; break;
      case Mode::legacy_rom: step = consume_legacy(data + used, size - used); break;
    }
    used += step;
    if (step == 0) break;
  }
  return used;
}

// Passes bytes to the ROM, then carries its results over to this object: output, baud change, and
// finally the mode that follows when the ROM is dead or done.
size_t FlashTarget::consume_rom(const uint8_t* data, size_t size) {
  const bool was_synchronised = rom_->record().synchronised;
  const size_t used = rom_->take(data, size);
  // The ROM finds the host's rate from the sync itself.
  if (!was_synchronised && rom_->record().synchronised && target_baud_ == 0 && host_baud_ != 0) {
    target_baud_ = host_baud_;
  }
  // Output goes first so that it is queued at the old rate; the new rate applies from the next
  // bytes on.
  queue(rom_->take_output());
  switch_baud(rom_->take_baud_change());
  if (rom_->vanished()) vanished_ = true;
  if (rom_->dead()) {
    mode_ = Mode::silent;
  } else if (rom_->done()) {
    // A finished ROM leads to one of three places: silence when the system itself is running, the
    // file request client, which opens the conversation itself, or the loader.
    if (rom_->record().system_running) {
      mode_ = Mode::silent;
    } else if (setup_.boot.file_request) {
      mode_ = Mode::file_request;
      queue(client_->start());
    } else {
      start_loader();
    }
  }
  return used;
}

// The older ROM follows the same order as consume_rom, but its only way on is the loader.
size_t FlashTarget::consume_legacy(const uint8_t* data, size_t size) {
  const bool was_synchronised = legacy_->record().synchronised;
  const size_t used = legacy_->take(data, size);
  if (!was_synchronised && legacy_->record().synchronised && target_baud_ == 0 && host_baud_ != 0) {
    target_baud_ = host_baud_;
  }
  queue(legacy_->take_output());
  switch_baud(legacy_->take_baud_change());
  if (legacy_->dead()) {
    mode_ = Mode::silent;
  } else if (legacy_->done()) {
    start_loader();
  }
  return used;
}

// Replaces the wire settings of the setup with those derived from the boot, and turns off
// unconfirmed writes and block skipping, which a later configuration request can turn on again.
void FlashTarget::start_loader() {
  mode_ = Mode::loader;
  const uint32_t ebl_length = legacy_ ? legacy_->record().ebl_length : rom_->record().ebl_length;
  setup_.wire = loader_wire(setup_.boot, ebl_length);
  setup_.unconfirmed_writes = false;
  setup_.skip_prefix = false;
}

size_t FlashTarget::consume_file_request(const uint8_t* data, size_t size) {
  const size_t used = client_->take(data, size);
  queue(client_->take_output());
  if (client_->record().vanished) vanished_ = true;
  return used;
}

size_t FlashTarget::consume_frames(const uint8_t* data, size_t size) {
  if (framing_lost_) return size;
  size_t used = 0;
  // Handling a frame can change both mode_ and setup_.wire, so they are read again for each frame.
  // After a raw write request, the remaining bytes are left for consume_raw.
  while (mode_ == Mode::loader && used < size) {
    Frame frame;
    const size_t step = take_frame(setup_.wire, data + used, size - used, &frame);
    if (step == 0) break;
    // SIZE_MAX marks bytes that can't be a frame, unlike 0, which asks for more. The rest is
    // dropped and the target stays silent.
    if (step == SIZE_MAX) {
      // A real loader would lose sync here; the host then times out.
      framing_lost_ = true;
      mode_ = Mode::silent;
      return size;
    }
    used += step;
    handle(frame);
  }
  return used;
}

// Takes unframed image data: first the prefix bytes, which are dropped, then the data itself. With
// 3 prefix and 10 data bytes left, a write of 8 drops 3, programs 5 and leaves 5 for the next
// call.
size_t FlashTarget::consume_raw(const uint8_t* data, size_t size) {
  size_t used = 0;
  if (raw_prefix_left_ > 0) {
    used = std::min<size_t>(raw_prefix_left_, size);
    raw_prefix_left_ -= static_cast<uint32_t>(used);
  }
  const size_t n = static_cast<size_t>(std::min<uint64_t>(raw_left_, size - used));
  // Refused data is still counted and consumed, so that the stream stays aligned and the error
  // goes out after the last byte.
  if (n > 0 && !raw_refused_) {
    flash_.program(address_, data + used, static_cast<uint32_t>(n));
    fold(data + used, n);
    address_ += static_cast<uint32_t>(n);
  }
  raw_left_ -= n;
  raw_bytes_ += n;
  used += n;
  if (raw_left_ == 0 && raw_prefix_left_ == 0) {
    mode_ = Mode::loader;
    // This is a second transcript entry for the raw write; handle recorded the first when the
    // request arrived.
    Exchange exchange{T_WRITE_IMAGE_RAW, raw_chunk_, 0, true, 0};
    if (raw_refused_) {
      emit(raw_request_, exchange, T_IND_ERROR_MSG, error_entry(replies::kWriteLoadMap));
    } else {
      // The checksum goes out low byte first: 0x1234 is sent as 34 12.
      const uint16_t sum = region_checksum();
      emit(raw_request_, exchange, T_WRITE_IMAGE_RAW,
           {static_cast<uint8_t>(sum), static_cast<uint8_t>(sum >> 8)});
    }
  }
  return used;
}

// A fault bound to a type counts only requests of that type. An unbound SILENCE also matches later
// requests, since the one it names may have no answer and so never reach emit.
bool FlashTarget::hits(const Fault& fault, const RequestId& id, uint16_t type) const {
  if (fault.on_type != 0) return fault.on_type == type && fault.request == id.type_index;
  return fault.request == id.number || (fault.kind == Fault::SILENCE && id.number > fault.request);
}

void FlashTarget::handle(const Frame& frame) {
  // Both counters start at 0 and advance for every frame, even a damaged one, so fault numbers
  // count frames as they arrive. The mask keeps the index inside the 0x1000 entries of
  // type_counts_.
  const RequestId id{requests_++, type_counts_[frame.type & 0xFFF]++};
  Exchange exchange{frame.type, static_cast<uint32_t>(frame.length), 0, frame.checksum_ok, 0};
  if (setup_.skip_prefix && frame.length >= 2) {
    exchange.skipped = static_cast<uint16_t>(frame.payload[0] | frame.payload[1] << 8);
  }
  const size_t skip = setup_.skip_prefix && frame.length >= 4 ? 4 : 0;
  if (frame.type != T_FLASH_WRITE_BLOCK) exchange.payload.assign(frame.payload + skip, frame.payload + frame.length);
  // VANISH is checked before the answer is built, so the fatal request is recorded but has no
  // effect on the flash or the settings.
  for (const Fault& fault : faults_) {
    if (fault.kind == Fault::VANISH && hits(fault, id, frame.type)) vanished_ = true;
  }
  if (vanished_) {
    transcript_.push_back(exchange);
    return;
  }
  uint16_t type = 0;
  std::vector<uint8_t> payload;
  const bool answered = answer_for(frame, &type, &payload);
  if (frame.type == T_WRITE_IMAGE_RAW && mode_ == Mode::raw_data) {
    // The confirmation follows the data; it carries this request's faults.
    raw_request_ = id;
    transcript_.push_back(exchange);
    return;
  }
  if (!answered) {
    transcript_.push_back(exchange);
    // A request without an answer can still have asked for a change, which must not wait for the
    // next request.
    after_answer();
    return;
  }
  emit(id, exchange, type, payload);
}

// Applies the faults in two stages: those on type, payload or checksum before framing, so the
// frame is built around them, and those on single bytes after it. Matching faults run in the order
// they were added, and the last byte fault wins.
void FlashTarget::emit(const RequestId& id, Exchange exchange, uint16_t type, const std::vector<uint8_t>& given) {
  std::vector<uint8_t> payload = given;
  const bool unanswered = setup_.unconfirmed_writes && exchange.type == T_FLASH_WRITE_BLOCK && type == exchange.type;
  bool wrong_checksum = false;
  const Fault* byte_fault = nullptr;
  for (const Fault& fault : faults_) {
    if (!hits(fault, id, exchange.type)) continue;
    switch (fault.kind) {
      // silent_ is never cleared, so one hit mutes every later loader answer too, also for a fault
      // bound to a type.
      case Fault::SILENCE: silent_ = true; break;
      case Fault::ERROR_INDICATION:
        type = T_IND_ERROR_MSG;
        payload = fault.entries;
        break;
      case Fault::ERROR_TYPE: type = fault.type; break;
      case Fault::WRONG_CHECKSUM: wrong_checksum = true; break;
      case Fault::VANISH: break;
      // Cutting more than there is leaves an empty payload: 5 bytes off a payload of 2 gives 0.
      case Fault::SHORT_PAYLOAD: payload.resize(payload.size() - std::min<size_t>(fault.count, payload.size())); break;
      default: byte_fault = &fault; break;
    }
  }
  exchange.answer_type = type;
  // Unconfirmed writes drop only the plain confirmation; an answer whose type became an error
  // still goes out. The transcript keeps the type that would have been sent, with answer_bytes
  // left at 0.
  if (silent_ || (unanswered && type == exchange.type)) {
    transcript_.push_back(exchange);
    after_answer();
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
  // The answer must be queued before after_answer, which may switch the baud rate or restart the
  // ROM.
  queue(bytes);
  after_answer();
}

// Changes a request asks for take effect once its answer is on its way.
void FlashTarget::after_answer() {
  if (pending_prot_conf_) {
    const std::vector<uint8_t>& conf = *pending_prot_conf_;
    // The configuration needs at least 50 bytes, as caps[5] is byte 49. caps points into
    // pending_prot_conf_, so the reset comes last.
    const uint8_t* caps = conf.data() + 44;
    // The size is given in KiB: 4 makes packages of 4096 bytes, and 0 selects 2048. Skipped blocks
    // take the same size.
    setup_.wire.package_size = caps[1] != 0 ? caps[1] * 1024u : 2048u;
    setup_.loader.checksum_answer = caps[2] == 1;
    setup_.unconfirmed_writes = caps[4] != 0;
    setup_.skip_prefix = caps[5] == 1;
    setup_.skipped_block_size = setup_.wire.package_size;
    pending_prot_conf_.reset();
  }
  if (pending_baud_ != 0) {
    switch_baud(pending_baud_);
    pending_baud_ = 0;
  }
  if (pending_change_) {
    if (setup_.loader.wire_after_change) setup_.wire = *setup_.loader.wire_after_change;
    pending_change_ = false;
  }
  // Reset comes after the other changes; a baud switch following it would overwrite the 0 that
  // lets the new ROM find the host's rate. Flash contents, transcript and request counters carry
  // over.
  if (pending_reset_) {
    pending_reset_ = false;
    ++resets_;
    if (setup_.boot.enabled) {
      rom_ = std::make_unique<BootRom>(setup_.boot);
      client_ = std::make_unique<FileRequestClient>(setup_.loader.file_request);
      target_baud_ = 0;
      start_rom();
    } else {
      mode_ = Mode::silent;
    }
  }
}

bool FlashTarget::answer_for(const Frame& frame, uint16_t* type, std::vector<uint8_t>* payload) {
  *type = frame.type;
  // Damaged frames are turned away before their content is looked at, so they change nothing.
  if (!frame.checksum_ok || !frame.markers_ok) {
    *type = T_RSP_CHECKSUM_ERROR;
    payload->assign(2, 0);
    return true;
  }
  // With skipping on, every request starts with the skipped-block count.
  const size_t skip = setup_.skip_prefix ? 4 : 0;
  if (frame.length < skip) {
    *type = T_IND_ERROR_MSG;
    *payload = error_entry(replies::kInvalidLength);
    return true;
  }
  const uint8_t* p = frame.payload + skip;
  const size_t size = frame.length - skip;
  // Skipped blocks move the write address and enter the checksum before the data does. A count of
  // 3 with blocks of 2048 moves the address on by 6144.
  if (skip != 0 && frame.type == T_FLASH_WRITE_BLOCK) {
    const uint32_t skipped = read_le(frame.payload, 2);
    const uint64_t erased = uint64_t{skipped} * setup_.skipped_block_size;
    address_ += static_cast<uint32_t>(erased);
    fold_erased(erased);
  }
  Reply reply = answer_setup(frame.type, p, size, type, payload);
  // answer_download sees only the types that answer_setup does not know; a type unknown to both
  // gets an error indication.
  if (reply == Reply::unknown) reply = answer_download(frame.type, p, size, type, payload);
  if (reply == Reply::unknown) {
    *type = T_IND_ERROR_MSG;
    *payload = error_entry(replies::kUnknownType);
    return true;
  }
  // Reply::none becomes false, which tells handle to record the request without sending anything.
  return reply == Reply::answer;
}

}  // namespace sim
