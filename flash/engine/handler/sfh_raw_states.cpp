// RAW data: a region's data in chunks straight through the comm layer, each
// announced by a request and confirmed by the loader's answer with the
// region's checksum so far. The wait for the comm layer (state 81) is the
// handler's common one.
#include "sfh.h"
#include "sfh_download.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "byte_order.h"
#include "comm/comm.h"
#include "core/params.h"
#include "protocol/package.h"
#include "transfer/tra.h"
#include "util_log.h"

#include <algorithm>
#include <new>

namespace {

using namespace sfh_download;

constexpr int kLogModule = 8;

}  // namespace

namespace sfh_download {

bool raw_buffer(SfhDownload& d, size_t size) {
  if (d.raw_buffer.size() >= size) return true;
  try {
    d.raw_buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace sfh_download

namespace sfh_states {

// State 76: announce a chunk and read it.
Step raw_announce(SfhRecord* r) {
  SfhDownload& d = r->download;
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw1> Send RAW data 1 (ReqFlashWriteImageRaw)\n",
              "SFH_state_load_send_data_raw1", __LINE__);
  d.raw_chunk = std::min(d.raw_chunk_size, d.raw_remaining);
  d.raw_remaining -= d.raw_chunk;
  const uint32_t prefix = d.raw_mipi ? 4 : 0;
  if (d.raw_mipi) write_le32(d.raw_buffer.data(), d.raw_chunk);
  if (!read_data(r, d.raw_buffer.data() + prefix, d.raw_chunk, d.raw_read_offset)) {
    fail(r, "Region %u of %s cannot be read", static_cast<unsigned>(r->region_index),
         raw_job(r) ? d.data_file : r->download_path);
    return Step::next;
  }
  d.raw_read_offset += d.raw_chunk;
  // The transfer layer does not see these bytes: their checksum is kept here.
  d.region_transfer_checksum =
      fold_with_odd_byte(d.region_transfer_checksum, d.raw_buffer.data() + prefix, d.raw_chunk);
  r->request.clear();
  put_u32(r->request, d.raw_chunk);
  r->transfer_finished = r->transfer_failed = false;
  if (TRA_send(r->channel, ReqFlashWriteImageRaw, r->request.data(), 4, false, sfh_on_transfer_done) != TRA_OK) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw1", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->state = SFH_RAW_SEND;
  return Step::next;
}

// State 77: the chunk itself, once the announcement is out.
Step raw_send(SfhRecord* r) {
  SfhDownload& d = r->download;
  if (!r->transfer_finished) return Step::wait;
  if (r->transfer_failed) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw2", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  // An emulated port carries the data only when asked to.
  if (dll_settings().emulation != 0 && dll_settings().emulated_raw_data == 0) {
    r->state = SFH_RAW_CONFIRM;
    return Step::next;
  }
  const uint32_t count = d.raw_chunk + (d.raw_mipi ? 4 : 0);
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw2> Send RAW data 2 (%d bytes)...\n",
              "SFH_state_load_send_data_raw2", __LINE__, static_cast<int>(count));
  // State 81 waits for the comm layer, or ends the job when it fails.
  r->comm_done = false;
  const uint32_t answer = COMM_transmit(r->channel, d.raw_buffer.data(), count, sfh_on_comm_transmit_done);
  if (answer == COMM_TX_DONE) {
    r->comm_done = true;
  } else if (answer != COMM_TX_PENDING) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw2", text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->state = SFH_RAW_AWAIT_COMM;
  r->next_state = SFH_RAW_CONFIRM;
  return Step::next;
}

// State 78: the chunk's confirmation.
Step raw_confirm(SfhRecord* r) {
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw_cnf1> Send RAW data 3 (ReqFlashWriteImageRaw)\n",
              "SFH_state_load_send_data_raw_cnf1", __LINE__);
  r->transfer_finished = r->transfer_failed = false;
  if (TRA_receive_now(r->channel, ReqFlashWriteImageRaw, r->reply, 2, false, sfh_on_transfer_done) != TRA_OK) {
    sfh_fail_under(r, "SFH_state_load_send_data_raw_cnf1", text_format(TEXT_TABLE_LAYER, sfh_text::kConfirmSetupFailed));
    return Step::next;
  }
  r->state = SFH_AWAIT_TRA;
  r->next_state = SFH_RAW_CONFIRMED;
  return Step::next;
}

// State 79.
Step raw_confirmed(SfhRecord* r) {
  log_message(kLogModule, 3, "%s:%d: SFH_state_load_send_data_raw_cnf2> Send RAW data 4\n",
              "SFH_state_load_send_data_raw_cnf2", __LINE__);
  r->state = SFH_RAW_NEXT_CHUNK;
  return Step::next;
}

// State 80.
Step raw_next_chunk(SfhRecord* r) {
  SfhDownload& d = r->download;
  progress(r, d.length - d.raw_remaining, d.length);
  if (d.raw_remaining > 0) {
    r->state = SFH_RAW_ANNOUNCE;
    return Step::next;
  }
  r->state = SFH_LOAD_REGION_DONE;
  return Step::next;
}

}  // namespace sfh_states
