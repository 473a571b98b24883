// The handler's out-of-session exchange with the loader: the control
// request, then the data written, the data read, or the control's own
// answer handed to the caller.
#include "sfh.h"
#include "sfh_boot_struct.h"
#include "sfh_internal.h"
#include "sfh_states.h"
#include "sfh_texts.h"

#include "byte_order.h"
#include "capabilities.h"
#include "protocol/package.h"
#include "transfer/tra.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kActionWrite = 1;
constexpr uint32_t kActionRead = 2;
constexpr uint32_t kActionExtended = 5;
constexpr uint32_t kTypeExtended = 14;
constexpr uint8_t kPaddingByte = 0x00;

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[4];
  write_le32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

namespace sfh_states {

Step oos_send_control(SfhRecord* r) {
  sfh_restore_boot_struct(r);  // a loader booted by another library instance
  SfhOutOfSession& oos = r->oos;
  // The loader takes even lengths; a write sends one padding byte more.
  oos.length = oos.caller_length + (oos.caller_length & 1u);
  uint32_t next = SFH_SUCCESS_END;
  if (oos.length > 0) {
    next = oos.action == kActionRead ? SFH_OOS_RECEIVE_DATA : SFH_OOS_SEND_DATA;
  } else if (oos.action == kActionRead) {
    next = SFH_OOS_CONTROL_ANSWER;
  }
  const bool extended = oos.action == kActionExtended || oos.type == kTypeExtended;
  const bool loader_takes_extended = (r->ebl_info[kEblExtendedOffset] & 0x40) != 0;
  if (extended && !loader_takes_extended) {
    sfh_fail_under(r, "SFH_state_oos_send_control", text_format(TEXT_TABLE_LAYER, sfh_text::kOosNotSupported));
    return Step::next;
  }
  r->request.clear();
  put_u32(r->request, oos.action);
  put_u32(r->request, oos.type);
  put_u32(r->request, oos.length);
  put_u32(r->request, oos.parameter);
  sfh_request(r, ReqOutOfSessionControl, r->request.data(), 16, 4, next, "SFH_state_oos_send_control");
  return Step::next;
}

Step oos_send_data(SfhRecord* r) {
  SfhOutOfSession& oos = r->oos;
  const uint8_t* data = oos.data;
  if (oos.length != oos.caller_length) {
    oos.scratch.assign(oos.data, oos.data + oos.caller_length);
    oos.scratch.resize(oos.length, kPaddingByte);
    data = oos.scratch.data();
  }
  sfh_request(r, ReqOutOfSessionDataWrite, data, oos.length, 4, SFH_SUCCESS_END, "SFH_state_oos_send_data");
  return Step::next;
}

// A read of an odd length asks for one byte more than the caller's buffer
// holds: it lands in the job's own buffer, and state 63 copies the caller's
// count out.
Step oos_receive_data(SfhRecord* r) {
  static const char* const kName = "SFH_state_oos_receive_data";
  SfhOutOfSession& oos = r->oos;
  const uint8_t kib = negotiated_capabilities(r->channel)[CAP_PACKAGE_KIB];
  const uint32_t count = oos.type != 0 ? std::min<uint32_t>(oos.length, (kib != 0 ? kib : 2) * 1024u) : oos.length;
  uint8_t* into = oos.data;
  if (oos.length != oos.caller_length) {
    oos.scratch.assign(oos.length, 0);
    into = oos.scratch.data();
  }
  r->transfer_finished = r->transfer_failed = false;
  if (TRA_expect_reply(r->channel, ReqOutOfSessionDataRead, into, oos.length, true, sfh_on_transfer_done) != TRA_OK) {
    sfh_fail_under(r, kName, text_format(TEXT_TABLE_LAYER, sfh_text::kConfirmSetupFailed));
    return Step::next;
  }
  r->request.assign(4, 0);
  write_le32(r->request.data(), count);
  if (TRA_send(r->channel, ReqOutOfSessionDataRead, r->request.data(), 4, false, nullptr) != TRA_OK) {
    sfh_fail_under(r, kName, text_format(TEXT_TABLE_LAYER, sfh_text::kCannotSend));
    return Step::next;
  }
  r->state = SFH_AWAIT_TRA;
  r->next_state = into == oos.data ? SFH_SUCCESS_END : SFH_OOS_CONTROL_ANSWER;
  return Step::wait;
}

Step oos_control_answer(SfhRecord* r) {
  SfhOutOfSession& oos = r->oos;
  if (oos.length == 0) {
    // The control's uint32 answer is the read's result.
    std::memcpy(oos.data, r->reply, 4);
  } else if (oos.length != oos.caller_length) {
    std::memcpy(oos.data, oos.scratch.data(), oos.caller_length);
  }
  r->state = SFH_SUCCESS_END;
  return Step::next;
}

}  // namespace sfh_states
