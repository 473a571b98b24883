// Comm jobs the handler runs itself (raw data, the file-request exchange):
// their callbacks and the state that waits for them. A comm failure never
// sets the comm-done flag, so the wait watches the comm state as well and
// ends the job with a text instead of waiting for ever.
#include "sfh.h"
#include "sfh_internal.h"
#include "sfh_states.h"

#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/texts.h"

namespace {

// The layer's texts for a packet that did not get through.
constexpr int kTextTransmitTimeout = 154;
constexpr int kTextReceiveTimeout = 155;
constexpr int kTextTransmitError = 156;
constexpr int kTextReceiveError = 157;

const char* comm_failure_text(const SfhRecord* r, int comm_state) {
  if (r->fr.receiving) {
    const uint32_t sub = COMM_sub_status(r->channel);
    const bool port_failed = sub == COMM_SUB_RX_PORT_ERROR || sub == COMM_SUB_PORT_GONE;
    return text_format(TEXT_TABLE_LAYER, port_failed ? kTextReceiveError : kTextReceiveTimeout);
  }
  return text_format(TEXT_TABLE_LAYER, comm_state == COMM_TX_TIMEOUT ? kTextTransmitTimeout : kTextTransmitError);
}

}  // namespace

void sfh_on_comm_receive_done(uint8_t channel, uint32_t count) {
  SfhRecord* r = SFH_record(channel);
  if (r != nullptr && count != 0 && COMM_status(channel) == COMM_RX_DONE) r->comm_done = true;
}

void sfh_on_comm_transmit_done(uint8_t channel) {
  SfhRecord* r = SFH_record(channel);
  if (r != nullptr && COMM_status(channel) == COMM_TX_DONE) r->comm_done = true;
}

namespace sfh_states {

Step await_comm(SfhRecord* r) {
  if (r->comm_done) {
    r->state = r->next_state;
    return Step::next;
  }
  const int comm_state = COMM_state(r->channel);
  if (comm_state != COMM_ERROR && comm_state != COMM_TX_TIMEOUT && comm_state != -1) return Step::wait;
  // The comm layer's own text (a port error) stays first when it wrote one.
  channel_status_set_first(r->channel, comm_failure_text(r, comm_state));
  r->result = SFH_RESULT_FAILED;
  r->state = r->fr.active ? SFH_FR_END : SFH_ERROR_END;
  return Step::next;
}

}  // namespace sfh_states
