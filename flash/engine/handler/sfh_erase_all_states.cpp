// The erase of the whole flash before the first image: through the
// loader's erase request inside a security session, or through an
// out-of-session control; polled until the address reaches the end.
#include "sfh.h"
#include "sfh_download.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "byte_order.h"
#include "core/host_report.h"
#include "protocol/package.h"

namespace {

using namespace sfh_download;

// Sent in the request in place of a real length, and also used as the total for the progress
// report.
constexpr uint32_t kEraseAll = 0xFFFFFFFF;
constexpr uint32_t kEraseAllWithBadBlocks = 0xFFFFFFFE;

}  // namespace

namespace sfh_states {

// State 71.
Step erase_all_sec(SfhRecord* r) {
  if (!has(r, SFH_FLAG_ERASE_ALL)) {
    r->state = SFH_LOAD_SEND_SEC;
  } else if (extended(r, 0) & 0x08) {
    // This bit selects the erase outside a security session, so no pack is sent first. States 72
    // and 74 test the same bit, and the three must agree, or a session would be left open or
    // closed without having been opened.
    r->state = SFH_ERASE_ALL_START;
  } else {
    request_sec_pack(r, SFH_ERASE_ALL_START, "SFH_state_erase_all_send_sec");
  }
  return Step::next;
}

// State 72.
Step erase_all_start(SfhRecord* r) {
  SfhDownload& d = r->download;
  report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kErasingAll));
  d.erase_start = 0;
  d.erase_length = has(r, SFH_FLAG_ERASE_BAD_BLOCKS) ? kEraseAllWithBadBlocks : kEraseAll;
  // Started here and not in state 73, which runs again for each poll and would keep resetting the
  // time.
  start_erase_watch(r);
  r->request.clear();
  if (extended(r, 0) & 0x08) {
    // The control's body is four 32-bit words, 16 bytes in all, with the erase length as the
    // third. Its answer has 4 bytes, against 2 for the erase request in the other branch.
    put_u32(r->request, 3);
    put_u32(r->request, 8);
    put_u32(r->request, d.erase_length);
    put_u32(r->request, 0);
    sfh_request(r, ReqOutOfSessionControl, r->request.data(), 16, 4, SFH_ERASE_ALL_CHECK,
                "SFH_state_erase_all_start");
  } else {
    put_u32(r->request, d.erase_start);
    put_u32(r->request, d.erase_length);
    sfh_request(r, ReqFlashEraseStart, r->request.data(), 8, 2, SFH_ERASE_ALL_CHECK, "SFH_state_erase_all_start");
  }
  progress(r, 0, 1);
  return Step::next;
}

// State 73.
Step erase_all_check(SfhRecord* r) {
  // Alternates with state 74 without a pause until the erase completes or check_erase finds it
  // stuck.
  request_word(r, ReqFlashEraseCheck, 6, SFH_ERASE_ALL_CHECK_ANSWER, "SFH_state_erase_all_check");
  return Step::next;
}

// State 74.
Step erase_all_check_answer(SfhRecord* r) {
  SfhDownload& d = r->download;
  uint32_t reached = 0;
  switch (check_erase(r, &reached)) {
    case EraseCheck::stuck: fail_stuck_erase(r, reached); return Step::next;
    case EraseCheck::running:
      // The percentage is measured against nearly the whole 32-bit range, not the real flash size:
      // an address of 0x80000000 shows as 49, and a smaller flash completes from a low figure.
      progress(r, erased_so_far(reached, d.erase_start), d.erase_length);
      r->state = SFH_ERASE_ALL_CHECK;
      return Step::next;
    case EraseCheck::complete: break;
  }
  progress(r, 1, 1);
  // Only a completed erase spares the regions theirs.
  d.erase_done = true;
  // Starts the record afresh: from here on note_written adds what goes to the flash, and state 30
  // erases again only where a region overlaps it.
  d.written_since_erase_all.clear();
  if (has(r, SFH_FLAG_ERASE_ALL) && has(r, SFH_FLAG_ERASE_ONLY)) {
    report(r, HOST_DETAIL, "%s", text_format(TEXT_TABLE_INFO, sfh_info::kProcessStopped));
    r->state = SFH_SUCCESS_END;
  } else {
    // Only the variant inside a session has one to close before the images' own security pack is
    // sent.
    r->state = (extended(r, 0) & 0x08) ? SFH_LOAD_SEND_SEC : SFH_ERASE_ALL_SEC_END;
  }
  return Step::next;
}

// State 75.
Step erase_all_sec_end(SfhRecord* r) {
  // The answer is judged in load_send_sec, the next state, which needs this flag to know that the
  // reply is a verdict. If it is a refusal, erase_done is taken back there.
  r->download.erase_all_verdict_due = true;
  request_word(r, ReqSecEnd, end_answer_length(r), SFH_LOAD_SEND_SEC, "SFH_state_erase_all_send_sec_end");
  return Step::next;
}

}  // namespace sfh_states
