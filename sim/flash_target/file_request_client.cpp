/*
 * Plays a script of file requests against the host. start() queues the first pack and waits for
 * its acknowledge; take() gathers exactly expected_ bytes, stores them in the record and calls
 * next_step(), which runs script steps until one needs an answer or the script ends. start() has
 * to come first, because take() drops its input while wait_ is nothing.
 */
#include "file_request_client.h"

#include <algorithm>

namespace sim {
namespace {

void append_le(std::vector<uint8_t>& out, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

FileRequestClient::FileRequestClient(const FileRequestScript& script) : script_(script) {}

std::vector<uint8_t> FileRequestClient::start() {
  if (script_.silent_at_start) {
    record_.finished = true;
    return {};
  }
  std::vector<uint8_t> payload;
  append_le(payload, script_.version, 4);
  append_le(payload, script_.ebl_minor, 2);
  append_le(payload, script_.ebl_major, 2);
  append_le(payload, script_.max_packet, 4);
  if (script_.version >= 3) {
    payload.insert(payload.end(), script_.hardware_id.begin(), script_.hardware_id.end());
    payload.push_back(0);
  }
  send_pack(1, payload);
  wait_ = Wait::start_ack;
  // An 8-byte pack head and 16 bytes of payload.
  expected_ = 24;
  return take_output();
}

void FileRequestClient::send_pack(uint32_t type, const std::vector<uint8_t>& payload) {
  append_le(out_, type, 4);
  append_le(out_, static_cast<uint32_t>(payload.size()), 4);
  out_.insert(out_.end(), payload.begin(), payload.end());
}

std::vector<uint8_t> FileRequestClient::take_output() {
  std::vector<uint8_t> out;
  out.swap(out_);
  return out;
}

size_t FileRequestClient::take(const uint8_t* data, size_t size) {
  size_t used = 0;
  while (used < size && wait_ != Wait::nothing) {
    // Stops at the end of the current answer, so the rest of the same write can serve the next
    // wait.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(expected_ - got_.size(), size - used));
    got_.insert(got_.end(), data + used, data + used + n);
    used += n;
    // Checked before completeness, so a limit equal to the requested length still vanishes. The
    // whole chunk is kept: with a limit of 100, a first write of 512 bytes into a longer read
    // records 512.
    if (wait_ == Wait::file_data && vanish_after_ != 0 && got_.size() >= vanish_after_) {
      record_.reads.back().data = got_;
      record_.vanished = true;
      record_.finished = true;
      wait_ = Wait::nothing;
      break;
    }
    if (got_.size() < expected_) break;
    const Wait was = wait_;
    wait_ = Wait::nothing;
    switch (was) {
      case Wait::start_ack: {
        record_.start_ack = got_;
        std::vector<uint8_t> expected(24, 0);
        expected[0] = 2;
        expected[4] = 16;
        // A wrong acknowledge is only noted; the script goes on.
        record_.start_ack_ok = got_ == expected;
        break;
      }
      case Wait::file_data: record_.reads.back().data = got_; break;
      case Wait::done_ack: record_.done_ack = got_; break;
      case Wait::nothing: break;
    }
    // Leftover bytes would count towards the next expected_.
    got_.clear();
    next_step();
  }
  return size;  // anything beyond what the script waits for is dropped
}

void FileRequestClient::next_step() {
  while (step_ < script_.steps.size()) {
    // The step counts as taken before it runs, so the next call resumes after it.
    const FileRequestStep& s = script_.steps[step_++];
    switch (s.kind) {
      case FileRequestStep::read_file: {
        std::vector<uint8_t> payload;
        append_le(payload, s.offset, 4);
        append_le(payload, s.length, 4);
        append_le(payload, static_cast<uint32_t>(s.name.size()), 4);
        payload.insert(payload.end(), s.name.begin(), s.name.end());
        send_pack(3, payload);
        // Added with the request, so reads.back() is the pending read when its data arrive; a zero
        // length leaves it empty and waits for nothing.
        record_.reads.push_back({s.name, s.offset, {}});
        if (s.length == 0) continue;
        wait_ = Wait::file_data;
        expected_ = s.length;
        vanish_after_ = s.vanish_after;
        return;
      }
      case FileRequestStep::done: {
        std::vector<uint8_t> payload;
        append_le(payload, s.code, 4);
        send_pack(4, payload);
        record_.done_sent = true;
        // Version 1 waits after any code, version 2 only after 0x100; otherwise the script ends
        // here even if steps follow.
        const bool acked = script_.version == 1 || (script_.version == 2 && s.code == 0x100);
        if (acked) {
          wait_ = Wait::done_ack;
          expected_ = 8;
          return;
        }
        record_.finished = true;
        return;
      }
      case FileRequestStep::raw_pack: out_.insert(out_.end(), s.bytes.begin(), s.bytes.end()); continue;
      case FileRequestStep::silence: record_.finished = true; return;
    }
  }
  record_.finished = true;
}

}  // namespace sim
