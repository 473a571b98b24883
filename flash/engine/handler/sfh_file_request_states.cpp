// The file-request boot: after the EBL of a package is running, the loader
// asks for what it needs in packs (START, READFILE, DONE) and the host
// answers straight through the comm layer: from the package's entries, or
// for ".nvm" names from the NVM folder. Every length from the target is
// checked before it is used; a failure ends the exchange with its text.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"
#include "sfh_zip_package.h"

#include "FileIO.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/texts.h"
#include "file_request_nvm.h"
#include "file_request_pack.h"
#include "util_log.h"

#include "platform/clock.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr int kLogModule = 8;
constexpr int kTextReceiveError = 157;
constexpr int kTextTransmitError = 156;

// Formats into a fixed 700-byte text, so a longer message is cut and not refused. The attribute
// lets the compiler check the arguments against the format.
void report(const SfhRecord* r, uint32_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
void report(const SfhRecord* r, uint32_t kind, const char* format, ...) {
  char text[700];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sfh_report(r->channel, kind, text);
}

// Ends the exchange with a failure: the text is kept when it is the first,
// and state 97 winds the exchange up.
void end_exchange(SfhRecord* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
void end_exchange(SfhRecord* r, const char* format, ...) {
  char text[kChannelStatusSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The log gets every failure, also one whose text is not kept because an earlier one stands.
  log_message(kLogModule, 0, "%s:%d: Fail Error: %s\n", "file_request", __LINE__, text);
  channel_status_set_first(r->channel, text);
  // The failed result outranks the target's own code in fr_end. If the target reports DONE with
  // kFrDoneOk and sending the acknowledge then fails, done_code still says OK, and only this keeps
  // the job from ending as a success.
  r->result = SFH_RESULT_FAILED;
  r->state = SFH_FR_END;
}

// A receive into the pack buffer; state 81 waits for it.
void receive(SfhRecord* r, uint32_t length, uint32_t next) {
  // Cleared before the call, because the callback that raises the flag may run as soon as the
  // receive is started; clearing it afterwards could lose the completion and leave state 81
  // waiting.
  r->comm_done = false;
  r->fr.receiving = true;
  const uint32_t status = COMM_receive(r->channel, r->fr.buffer.data(), length, sfh_on_comm_receive_done);
  // A receive that finishes within the call raises the flag here, so state 81 passes straight on
  // to next.
  if (status == COMM_RX_DONE) {
    r->comm_done = true;
  } else if (status != COMM_RX_PENDING) {
    end_exchange(r, "%s", text_format(TEXT_TABLE_LAYER, kTextReceiveError));
    // Leaves before the lines below, which would overwrite the SFH_FR_END just set with the wait
    // state.
    return;
  }
  r->state = SFH_RAW_AWAIT_COMM;
  r->next_state = next;
}

// Picks one of three forms by length, dropping what is below the last unit shown: 2999 ms stays in
// milliseconds, 45678 ms becomes "45.6" seconds, and 125900 ms becomes 2 minutes 5 seconds.
void total_time_report(const SfhRecord* r) {
  const uint64_t elapsed = platform::now_ms() - r->boot_started_ms;
  // Capped before the cast, since the text takes an int and a larger value would not fit.
  const int t = static_cast<int>(std::min<uint64_t>(elapsed, INT32_MAX));
  if (t < 3000) {
    report(r, HOST_INFO, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kTotalMsec, t));
    return;
  }
  const int minutes = t / 60000;
  const int seconds = (t % 60000) / 1000;
  if (minutes > 0) {
    report(r, HOST_INFO, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kTotalMinSec, minutes, seconds));
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%i.%i", seconds, (t % 1000) / 100);
  report(r, HOST_INFO, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kTotalSec, text));
}

// Reads the START fields out of the pack first, because payload points into the same buffer the
// acknowledge is then written to. Nothing may be read from payload after fr_write_start_ack.
void handle_start(SfhRecord* r, const uint8_t* payload) {
  FrStart start;
  const std::string refused = fr_read_start(payload, r->fr.pack_length, &start);
  if (!refused.empty()) return end_exchange(r, "%s", refused.c_str());
  report(r, HOST_DETAIL, "Received Start. Protocol Version=%08X", static_cast<unsigned>(start.version));
  report(r, HOST_DETAIL, "Received Start. EBL Version=%04d.%04d", start.ebl_major, start.ebl_minor);
  report(r, HOST_DETAIL, "Received Start. Max packet size=0x%08X", static_cast<unsigned>(start.max_packet));
  if (start.version >= 3) report(r, HOST_DETAIL, "Received Start. HWID string = [%s]", start.hardware_id.c_str());
  // Kept for the end of the exchange, where handle_done decides by it whether the loader gets an
  // acknowledge.
  r->fr.version = start.version;
  fr_write_start_ack(r->fr.buffer.data());
  r->fr.from_file = false;
  r->fr.to_send = kFrStartAckSize;
  report(r, HOST_INFO, "Sending pack type=%s  len=0x%08x", fr_pack_name(FR_PACK_START_ACK), 16u);
  r->state = SFH_FR_SEND;
}

// Only records what was asked for; fr_send fetches and sends it chunk by chunk. The name is copied
// into the record because chunks of an NVM file are read into the buffer that holds this request.
// A request of length 0 sends nothing and goes back to waiting for a header.
void handle_readfile(SfhRecord* r, const uint8_t* payload) {
  FrReadFile request;
  const std::string refused = fr_read_readfile(payload, r->fr.pack_length, &request);
  if (!refused.empty()) return end_exchange(r, "%s", refused.c_str());
  std::snprintf(r->fr.name, sizeof r->fr.name, "%s", request.name.c_str());
  report(r, HOST_INFO, "Send from file %s offset 0x%08X and length 0x%08X", r->fr.name,
         static_cast<unsigned>(request.offset), static_cast<unsigned>(request.length));
  r->fr.from_file = true;
  // Stays at the full length while to_send counts down. file_chunk recognises an NVM header
  // request by it, so the short last chunk of a long read is not mistaken for one.
  r->fr.request_length = request.length;
  r->fr.to_send = request.length;
  r->fr.file_offset = request.offset;
  r->state = SFH_FR_SEND;
}

// Stores the target's code for fr_end to judge. With an acknowledge the way leads through fr_send
// and back to fr_receive_header, which sees that the last pack was DONE and ends the exchange;
// without one it goes to the end directly.
void handle_done(SfhRecord* r, const uint8_t* payload) {
  uint32_t code = 0;
  const std::string refused = fr_read_done(payload, r->fr.pack_length, &code);
  if (!refused.empty()) return end_exchange(r, "%s", refused.c_str());
  r->fr.done_code = code;
  fr_write_done_ack(r->fr.buffer.data());
  r->fr.from_file = false;
  r->fr.to_send = kFrDoneAckSize;
  const std::string message = fr_done_message(code);
  // Only these loaders wait for the acknowledge.
  if (r->fr.version == 1 || (r->fr.version == 2 && code == kFrDoneOk)) {
    report(r, HOST_DETAIL, "%s", message.c_str());
    report(r, HOST_INFO, "Sending pack type=%s  len=0x%08X", fr_pack_name(FR_PACK_DONE_ACK), 0u);
    r->state = SFH_FR_SEND;
  } else {
    r->state = SFH_FR_END;
  }
}

// The NVM header request: the file is trimmed, or taken from the package,
// or made empty; only the file asked for is touched. A package entry that
// could not be written leaves the length 0 without making the file.
const uint8_t* nvm_header(SfhRecord* r, const std::string& path) {
  uint32_t length = 0;
  if (!fr_nvm_trim(path, &length)) {
    // Any outcome but missing, a failed write included, leads to a second trim, which tells
    // whether there is a usable file now.
    if (sfh_extract_entry_to(r->download_path, r->fr.name, path.c_str()) != SfhEntryWrite::missing) {
      if (!fr_nvm_trim(path, &length)) {
        report(r, HOST_DETAIL, "Will set length to 0");
        length = 0;
      }
    } else {
      if (std::FILE* file = file_io_open(path.c_str(), FILE_IO_CREATE)) file_io_close(file);
      report(r, HOST_DETAIL, "File %s not found - create it with length 0\n", path.c_str());
      length = 0;
    }
  }
  // A header is sent in every case, so a missing or unusable file reaches the target as length 0
  // and does not end the exchange.
  fr_write_nvm_header(r->fr.buffer.data(), length);
  report(r, HOST_DETAIL, "    Send NVM header  Ver = %d, FileLength = 0x%08x", 1, static_cast<unsigned>(length));
  return r->fr.buffer.data();
}

// The bytes of the next chunk of a READFILE answer; null after the exchange
// was ended.
const uint8_t* file_chunk(SfhRecord* r, uint32_t chunk) {
  SfhFileRequest& fr = r->fr;
  if (!fr_is_nvm_name(fr.name)) {
    report(r, HOST_DETAIL, "    Chunk at offset 0x%08X and length 0x%08X", static_cast<unsigned>(fr.file_offset),
           static_cast<unsigned>(chunk));
    uint64_t entry_size = 0;
    // The returned pointer is transmitted as it is, without a copy into the pack buffer, so it has
    // to stay valid until the transmit is over.
    const uint8_t* data = sfh_read_package_chunk(r->channel, r->download_path, fr.name, fr.file_offset, chunk,
                                                 &entry_size);
    if (data == nullptr) end_exchange(r, "Could not read file: '%s' in ZIP file", fr.name);
    return data;
  }
  const std::string folder = BOOT_nvm_folder(r->channel);
  const std::string path = fr_nvm_path(folder, fr.name);
  if (path.empty()) {
    // An empty path has two causes, and the folder tells them apart for the message.
    if (folder.empty()) {
      end_exchange(r, "No NVM folder is set for file: '%s'", fr.name);
    } else {
      end_exchange(r, "File name '%s' is not allowed in the NVM folder", fr.name);
    }
    return nullptr;
  }
  // Comes before the header branch, because that one may trim, write or create the file and must
  // not do so through a link.
  if (fr_nvm_is_link(path)) {
    end_exchange(r, "Could not open file: '%s': it is a link", path.c_str());
    return nullptr;
  }
  // Has to precede the check for an existing file: a header request may name a file that is not
  // there yet, and nvm_header creates it.
  if (fr.request_length == kFrNvmHeaderSize) return nvm_header(r, path);
  if (!file_io_is_file(path.c_str())) {
    end_exchange(r, "Could not find file: '%s'", path.c_str());
    return nullptr;
  }
  report(r, HOST_DETAIL, "    Accessing file: '%s'", path.c_str());
  // The chunk fits the buffer, as fr_send never asks for more than chunk_limit, which fr_start
  // sets to the buffer's size.
  if (!fr_nvm_read(path, fr.file_offset, chunk, fr.buffer.data())) {
    end_exchange(r, "Could not read file: '%s'", path.c_str());
    return nullptr;
  }
  return fr.buffer.data();
}

}  // namespace

namespace sfh_states {

Step fr_start(SfhRecord* r) {
  SfhFileRequest& fr = r->fr;
  try {
    fr.buffer.assign(kFrBufferSize, 0);
  } catch (const std::bad_alloc&) {
    // Nothing has been started yet, so the job fails directly and does not pass through state 97.
    sfh_fail(r, "Could not allocate prot_i data memory");
    return Step::next;
  }
  fr.active = true;
  fr.chunk_limit = kFrBufferSize;
  // A DONE left from an earlier exchange would make fr_receive_header end this one before its
  // first pack.
  fr.last_pack = 0;
  // Preset to a failure, so an exchange that stops before the target's DONE cannot count as a
  // success.
  fr.done_code = kFrHostSideError;
  fr.version = 0;
  report(r, HOST_INFO, "\nBooting device from file: %s", r->download_path);
  report(r, HOST_DETAIL, "\nUsing temp dir: %s", fr.ebl_path.c_str());
  sfh_enter_time_critical(r);
  r->state = SFH_FR_RECEIVE_HEADER;
  return Step::next;
}

Step fr_receive_header(SfhRecord* r) {
  // Reached after the acknowledge of a DONE has gone out; the target sends no further pack to wait
  // for.
  if (r->fr.last_pack == FR_PACK_DONE) {
    r->state = SFH_FR_END;
    return Step::next;
  }
  receive(r, kFrHeaderSize, SFH_FR_RECEIVE_PAYLOAD);
  return Step::next;
}

Step fr_receive_payload(SfhRecord* r) {
  // The header is taken out by value, since the payload is received over it at the start of the
  // same buffer.
  const FrHeader header = fr_read_header(r->fr.buffer.data());
  r->fr.last_pack = header.type;
  report(r, HOST_INFO, "\nReceived pack type=%s  len=0x%08X", fr_pack_name(header.type),
         static_cast<unsigned>(header.length));
  // Checked before the receive, which writes this many bytes into the buffer; a length of exactly
  // kFrBufferSize still passes.
  if (header.length > kFrBufferSize) {
    end_exchange(r, "Pack length 0x%08X is over the buffer of 0x%08X bytes", static_cast<unsigned>(header.length),
                 static_cast<unsigned>(kFrBufferSize));
    return Step::next;
  }
  r->fr.pack_length = header.length;
  // With no payload the buffer still holds the header's bytes, so the handlers must go by
  // pack_length.
  if (header.length == 0) {
    r->state = SFH_FR_HANDLE_PACK;
    return Step::next;
  }
  receive(r, header.length, SFH_FR_HANDLE_PACK);
  return Step::next;
}

Step fr_handle_pack(SfhRecord* r) {
  const uint8_t* payload = r->fr.buffer.data();
  switch (r->fr.last_pack) {
    case FR_PACK_START: handle_start(r, payload); break;
    case FR_PACK_READFILE: handle_readfile(r, payload); break;
    case FR_PACK_DONE: handle_done(r, payload); break;
    default:
      // Nothing else is meant for the host; waiting on would hang the boot.
      end_exchange(r, "Received unexpected pack type=%s (0x%08X) from the target", fr_pack_name(r->fr.last_pack),
                   static_cast<unsigned>(r->fr.last_pack));
      break;
  }
  return Step::next;
}

// Sends one chunk per round: this state, fr_transmit, state 81 and back, until to_send is 0. A
// request of two and a half times chunk_limit takes three rounds, the last with half a chunk.
Step fr_send(SfhRecord* r) {
  SfhFileRequest& fr = r->fr;
  if (fr.to_send == 0) {
    r->state = SFH_FR_RECEIVE_HEADER;
    return Step::next;
  }
  const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(fr.to_send, fr.chunk_limit));
  const uint8_t* data = fr.from_file ? file_chunk(r, chunk) : fr.buffer.data();
  // file_chunk has already set the end state, so nothing may be changed here.
  if (data == nullptr) return Step::next;
  fr.chunk = data;
  fr.chunk_length = chunk;
  fr.to_send -= chunk;
  fr.file_offset += chunk;
  r->state = SFH_FR_TRANSMIT;
  return Step::next;
}

Step fr_transmit(SfhRecord* r) {
  const int comm_state = COMM_state(r->channel);
  if (comm_state != COMM_READY) {
    // A busy layer leaves the state as it is, and this step runs again with the same chunk.
    if (comm_state != COMM_ERROR && comm_state != -1) return Step::wait;
    end_exchange(r, "%s", text_format(TEXT_TABLE_LAYER, kTextTransmitError));
    return Step::next;
  }
  r->comm_done = false;
  r->fr.receiving = false;
  const uint32_t status = COMM_transmit(r->channel, r->fr.chunk, r->fr.chunk_length, sfh_on_comm_transmit_done);
  if (status == COMM_TX_DONE) {
    r->comm_done = true;
  } else if (status != COMM_TX_PENDING) {
    end_exchange(r, "%s", text_format(TEXT_TABLE_LAYER, kTextTransmitError));
    return Step::next;
  }
  r->state = SFH_RAW_AWAIT_COMM;
  r->next_state = SFH_FR_SEND;
  return Step::next;
}

Step fr_end(SfhRecord* r) {
  SfhFileRequest& fr = r->fr;
  if (r->time_critical) sfh_leave_time_critical(r);
  total_time_report(r);
  fr.buffer.clear();
  fr.buffer.shrink_to_fit();
  // It may point into the buffer just released.
  fr.chunk = nullptr;
  fr.active = false;
  if (r->result != SFH_RESULT_FAILED && fr.done_code == kFrDoneOk) {
    r->state = SFH_SUCCESS_END;
    return Step::next;
  }
  // Every other ending is a failure and says which; a failure already kept
  // stays the text.
  const std::string failure = fr_done_failure(fr.done_code);
  sfh_fail(r, failure.c_str());
  return Step::next;
}

}  // namespace sfh_states
