// One function per state of the handler's job; each does its state's work,
// sets the next state and answers whether it waits.
#pragma once

#include "core/state_machine.h"
#include "sfh_record.h"

namespace sfh_states {

using engine::Step;

Step await_transfer(SfhRecord* r);
Step boot(SfhRecord* r);
Step boot_delayed_open(SfhRecord* r);
Step boot_dispatch(SfhRecord* r);
Step check_capabilities(SfhRecord* r);
Step set_high_baud(SfhRecord* r);
Step set_high_baud_delay(SfhRecord* r);
Step get_id(SfhRecord* r);
Step cfi_1(SfhRecord* r);
Step cfi_2(SfhRecord* r);
Step send_nand_control(SfhRecord* r);
Step send_xml_control(SfhRecord* r);
Step send_xml_data(SfhRecord* r);
Step change_protocol(SfhRecord* r);
Step reopen_control_port(SfhRecord* r);
Step reopen_wait(SfhRecord* r);
Step boot_finished(SfhRecord* r);
Step download_start(SfhRecord* r);
Step erase_all_sec(SfhRecord* r);
Step erase_all_start(SfhRecord* r);
Step erase_all_check(SfhRecord* r);
Step erase_all_check_answer(SfhRecord* r);
Step erase_all_sec_end(SfhRecord* r);
Step load_send_sec(SfhRecord* r);
Step load_sec_sent(SfhRecord* r);
Step load_region(SfhRecord* r);
Step load_start_erase(SfhRecord* r);
Step load_pre_erase(SfhRecord* r);
Step load_pre_erase_check(SfhRecord* r);
Step load_pre_erase_wait(SfhRecord* r);
Step load_send_address(SfhRecord* r);
Step load_address_sent(SfhRecord* r);
Step load_send_data(SfhRecord* r);
Step load_to_nvm(SfhRecord* r);
Step load_erase_check_answer(SfhRecord* r);
Step load_erase_check(SfhRecord* r);
Step load_region_done(SfhRecord* r);
Step load_next_region(SfhRecord* r);
Step load_send_nvm(SfhRecord* r);
Step load_send_sec_end(SfhRecord* r);
Step load_sec_end_answer(SfhRecord* r);
Step raw_announce(SfhRecord* r);
Step raw_send(SfhRecord* r);
Step raw_confirm(SfhRecord* r);
Step raw_confirmed(SfhRecord* r);
Step raw_next_chunk(SfhRecord* r);
Step error_end(SfhRecord* r);
Step success_end(SfhRecord* r);
// Entry of the upload chain, used both for uploads to a file and for the software version read
// into memory. The order is sec pack, start address, optional header block, data, optional NAND
// trailer, end pack; flags on the record decide which optional steps run.
Step upload_start(SfhRecord* r);
Step upload_send_sec(SfhRecord* r);
Step upload_sec_sent(SfhRecord* r);
Step upload_send_address(SfhRecord* r);
// Entered only when SFH_FLAG_NAND_HEADER is set. It leaves the 256-byte answer in the record's
// reply, where upload_get_data picks it up, so no other exchange may come between the two.
Step upload_get_mbn_data(SfhRecord* r);
Step upload_get_data(SfhRecord* r);
// Entered only when SFH_FLAG_NAND_APPEND is set; it works on files alone and exchanges nothing
// with the target.
Step upload_append(SfhRecord* r);
Step upload_send_sec_end(SfhRecord* r);
// Reads the verdict from the first reply byte, so it must directly follow the end pack's answer.
Step upload_sec_end_answer(SfhRecord* r);
// SFH_out_of_session_comm starts its job in SFH_OOS_SEND_CONTROL, with action, type, lengths and
// data pointer already in the record.
Step oos_send_control(SfhRecord* r);
Step oos_send_data(SfhRecord* r);
Step oos_receive_data(SfhRecord* r);
Step oos_control_answer(SfhRecord* r);
Step reset_dispatch(SfhRecord* r);
Step force_target_reset(SfhRecord* r);
Step reset_wait(SfhRecord* r);
Step end_of_process(SfhRecord* r);
Step await_comm(SfhRecord* r);
Step fr_start(SfhRecord* r);
Step fr_receive_header(SfhRecord* r);
Step fr_receive_payload(SfhRecord* r);
Step fr_handle_pack(SfhRecord* r);
Step fr_send(SfhRecord* r);
Step fr_transmit(SfhRecord* r);
Step fr_end(SfhRecord* r);

}  // namespace sfh_states
