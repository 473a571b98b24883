// Exports that start a job of a channel: ports, boot, reset, downloads,
// uploads, erases, AT mode and the out-of-session exchange. Each runs the
// export frame; the job itself is the single-file handler's.
#include "burnkit/burnkit_api.h"

#include "api_lock.h"
#include "core/params.h"
#include "core/texts.h"
#include "exit_shutdown.h"
#include "export_frame.h"
#include "handler/single_file_jobs.h"
#include "library.h"
#include "multi_file/mfh.h"

#include <cstdio>
#include <cstring>

namespace {

// The handler's function when installed, else the refusal naming it.
template <typename Function, typename... Arguments>
int job(Function function, const char* operation, char* status, Arguments... arguments) {
  // The handler table may hold null for an operation. The answer for a missing one goes back just
  // as a handler's own answer would, so the exports that call through here need no branch for it.
  if (function == nullptr) return single_file_jobs_missing(operation, status);
  return function(arguments...);
}

const SingleFileJobs& jobs() { return single_file_jobs(); }

// Goes into settle_ms of the job call, which run_export sleeps through on the calling thread.
// Eight downloads started together by eight threads so spend about 300 ms settling, not 2400.
constexpr uint32_t kSettleBeforeDownloadMs = 300;

}  // namespace

extern "C" {

int OBRN_API_CALL OBRN_DL_open_comm_port(uint8_t channel, const char* port_name, const char* control_port_name,
                                         uint32_t baud_rate, char* status) {
  // Counted ahead of the name check, so an open that is refused or fails is counted too.
  library_count_open();
  library_shut_down_before_exit();
  TracePayload arguments;
  arguments.text(port_name).text(control_port_name).number(baud_rate);
  // Null names end here because strstr below needs real strings. As run_export is not reached,
  // this branch does its part by hand: it empties the status, then writes the call record and a
  // return record with result 1.
  if (port_name == nullptr || control_port_name == nullptr) {
    if (status != nullptr) status[0] = '\0';
    trace_call_record(11, channel, arguments);
    trace_return_record(11, channel, 1, TracePayload(), status);
    return 1;
  }
  // With no_fetch, a handler answer of 1 makes run_export wait for the end of the job and then
  // return 0 without reading its outcome; an answer of 2 is what comes back as 1.
  return run_export({"OBRN_DL_open_comm_port", 11, channel, status, Wait::no_fetch}, arguments, [&](uint32_t) {
    // The match is case-sensitive and may sit anywhere in the name: xiat0 and xIAT0 match, xIat0
    // does not. The parameter is set inside the lambda because parameters are touched under the
    // API lock, and ahead of the open so that it is in place by then. The literal has static
    // storage, so its address stays valid after this call.
    if (std::strstr(port_name, "iat") != nullptr || std::strstr(port_name, "IAT") != nullptr) {
      PARAM_set(39, reinterpret_cast<intptr_t>("PCIE"), nullptr);
    }
    return MFH_open_comm_port(channel, port_name, control_port_name, baud_rate, status);
  });
}

int OBRN_API_CALL OBRN_DL_close_comm_port(uint8_t channel, char* status) {
  library_count_close();
  // The trailing 0 and true mean no settle wait and drops_jobs, so run_export refuses a close from
  // inside the host callback whatever the completion mode is.
  return run_export({"OBRN_DL_close_comm_port", 12, channel, status, Wait::fetch, 0, true}, TracePayload(),
                    [&](uint32_t) {
    // Runs before the done signal, so that a caller released by the signal finds the close already
    // carried out. The answer is kept aside for this export; the 2 signalled below is meant for a
    // caller waiting on the channel.
    const int answer = MFH_close_comm_port(channel, status);
    // A caller still waiting on the channel (the handler ends a running
    // job itself): its channel is gone.
    char text[500];
    // A formatted text lives in one shared buffer until the next format. The local copy keeps it
    // whole while library_job_done runs, whatever is formatted meanwhile.
    std::snprintf(text, sizeof text, "%s", text_format(TEXT_TABLE_LAYER, 55, static_cast<uint32_t>(channel)));
    // A waiting export that fetches turns this 2 into a return of 1 and copies the text into its
    // own status; one with no_fetch just stops waiting and returns 0.
    library_job_done(channel, 2, text);
    return answer;
  });
}

int OBRN_API_CALL OBRN_DL_get_sw_version_data(uint8_t channel, const char* flash_file, uint8_t* output,
                                              uint32_t number1, uint32_t number2, char* status) {
  TracePayload arguments;
  arguments.text(flash_file).given(output).number(number1).number(number2);
  // output takes the version data, number1 bytes of it; number2 is traced
  // and not used.
  return run_export({"OBRN_DL_get_sw_version_data", 1, channel, status, Wait::no_fetch}, arguments,
                    [&](uint32_t mode) {
                      return job(jobs().get_sw_version_data, "SFH_get_sw_version_data", status, channel, flash_file,
                                 static_cast<uint8_t*>(nullptr), output, number1, mode, status);
                    });
}

int OBRN_API_CALL OBRN_DL_force_target_reset(uint8_t channel, uint32_t mode_byte, uint32_t parameter1,
                                             uint32_t parameter2, uint32_t parameter3, char* status) {
  // Each value is cut to its low byte, so 0x101 arrives as 1. The array lives in this call's
  // frame, so the handler must not hold on to the pointer once the call has returned.
  const uint8_t options[4] = {static_cast<uint8_t>(mode_byte), static_cast<uint8_t>(parameter1),
                              static_cast<uint8_t>(parameter2), static_cast<uint8_t>(parameter3)};
  TracePayload arguments;
  for (uint8_t option : options) arguments.byte(option);
  return run_export({"OBRN_DL_force_target_reset", 2, channel, status, Wait::no_fetch}, arguments,
                    [&](uint32_t mode) {
                      return job(jobs().force_target_reset, "SFH_force_target_reset", status, channel, options, mode,
                                 status);
                    });
}

int OBRN_API_CALL OBRN_DL_end_of_process(uint8_t channel, char* status) {
  return run_export({"OBRN_DL_end_of_process", 3, channel, status, Wait::no_fetch}, TracePayload(),
                    [&](uint32_t mode) { return job(jobs().end_of_process, "SFH_end_of_process", status, channel, mode); });
}

int OBRN_API_CALL OBRN_DL_boot_target(uint8_t channel, const char* flash_file, uint8_t* chip_response,
                                      char* status) {
  TracePayload arguments;
  arguments.text(flash_file).given(chip_response);
  // The mode is the completion mode, read by run_export under the API lock. When the handler
  // answers 1, fetch takes both the return value and the status text from the job's outcome: a
  // result of 2 returns 1, any other returns 0.
  return run_export({"OBRN_DL_boot_target", 13, channel, status, Wait::fetch}, arguments, [&](uint32_t mode) {
    return job(jobs().boot_target, "SFH_boot_target", status, channel, flash_file, chip_response, mode, status);
  });
}

int OBRN_API_CALL OBRN_DL_boot_bin_target(uint8_t channel, const char* boot_data, uint8_t* chip_response,
                                          char* status) {
  TracePayload arguments;
  arguments.text(boot_data).given(chip_response);
  return run_export({"OBRN_DL_boot_bin_target", 14, channel, status, Wait::fetch}, arguments, [&](uint32_t mode) {
    return job(jobs().boot_bin_target, "SFH_boot_bin_target", status, channel, boot_data, chip_response, mode,
               status);
  });
}

int OBRN_API_CALL OBRN_DL_pre_boot_target(uint8_t channel, uint32_t number, char* status) {
  // The payload is a temporary, but it lives until run_export has returned, which covers its use
  // for the call record.
  return run_export({"OBRN_DL_pre_boot_target", 48, channel, status, Wait::fetch}, TracePayload().number(number),
                    [&](uint32_t mode) {
                      return job(jobs().pre_boot_target, "SFH_pre_boot_target", status, channel, number, mode, status);
                    });
}

int OBRN_API_CALL OBRN_DL_set_get_control_signal(uint8_t channel, uint8_t* control_signals, char* status) {
  // Cleared by hand because the null check below returns before run_export could do it.
  if (status != nullptr) status[0] = '\0';
  if (control_signals == nullptr) return 1;
  // Eight bytes go into the call record, so the buffer must hold at least that many. The record is
  // written before the handler runs and shows the signals as the caller passed them.
  return run_export({"OBRN_DL_set_get_control_signal", 15, channel, status, Wait::fetch},
                    TracePayload().data(control_signals, 8), [&](uint32_t mode) {
                      return job(jobs().set_get_control_signal, "SFH_set_get_control_signal", status, channel,
                                 control_signals, mode, status);
                    });
}

// run_export sleeps before it checks for the host callback, so a call from inside it in completion
// mode 2 is refused only after the 300 ms.
int OBRN_API_CALL OBRN_DL_download_fls_file(uint8_t channel, const char* download_spec, char* status) {
  // The target settles after its boot before a download; the wait holds no
  // lock, so downloads started together on several channels overlap it.
  return run_export({"OBRN_DL_download_fls_file", 16, channel, status, Wait::fetch, kSettleBeforeDownloadMs},
                    TracePayload().text(download_spec), [&](uint32_t mode) {
                      return job(jobs().download_fls_file, "SFH_download_fls_file", status, channel, download_spec,
                                 mode, status);
                    });
}

int OBRN_API_CALL OBRN_DL_download_dffs_file(uint8_t channel, const char* download_spec, uint8_t load_selection,
                                             char* status) {
  TracePayload arguments;
  arguments.text(download_spec).byte(load_selection);
  // No settle wait is given here, so settle_ms keeps its default of 0 and the handler is reached
  // at once, unlike in OBRN_DL_download_fls_file.
  return run_export({"OBRN_DL_download_dffs_file", 18, channel, status, Wait::fetch}, arguments, [&](uint32_t mode) {
    return job(jobs().download_dffs_file, "SFH_download_dffs_file", status, channel, download_spec, load_selection,
               mode, status);
  });
}

int OBRN_API_CALL OBRN_DL_download_cust_file(uint8_t channel, const char* download_spec, char* status) {
  return run_export({"OBRN_DL_download_cust_file", 19, channel, status, Wait::fetch},
                    TracePayload().text(download_spec), [&](uint32_t mode) {
                      return job(jobs().download_cust_file, "SFH_download_cust_file", status, channel, download_spec,
                                 mode, status);
                    });
}

int OBRN_API_CALL OBRN_DL_upload_bin_image(uint8_t channel, uint32_t start_address, uint32_t length,
                                           const char* output_file, const char* reference_flash_file, char* status) {
  TracePayload arguments;
  arguments.number(start_address).number(length).text(output_file).text(reference_flash_file);
  // Capturing by reference works because run_export calls the lambda before it returns and does
  // not keep it.
  return run_export({"OBRN_DL_upload_bin_image", 22, channel, status, Wait::fetch}, arguments, [&](uint32_t mode) {
    return job(jobs().upload_bin_image, "SFH_upload_bin_image", status, channel, start_address, length, output_file,
               reference_flash_file, mode, status);
  });
}

int OBRN_API_CALL OBRN_DL_download_bin_image(uint8_t channel, uint32_t start_address, uint32_t length,
                                             uint32_t file_offset, const char* image_file,
                                             const char* reference_flash_file, char* status) {
  TracePayload arguments;
  arguments.number(start_address).number(length).number(file_offset).text(image_file).text(reference_flash_file);
  return run_export({"OBRN_DL_download_bin_image", 23, channel, status, Wait::fetch}, arguments, [&](uint32_t mode) {
    return job(jobs().download_bin_image, "SFH_download_bin_image", status, channel, start_address, length,
               file_offset, image_file, reference_flash_file, mode, status);
  });
}

int OBRN_API_CALL OBRN_DL_erase_image(uint8_t channel, uint32_t start_address, uint32_t length,
                                      const char* reference_flash_file, char* status) {
  TracePayload arguments;
  arguments.number(start_address).number(length).text(reference_flash_file);
  // In completion mode 2 this blocks until the erase has ended, but the wait itself runs without
  // the API lock, so the worker's passes and exports on other channels go on.
  return run_export({"OBRN_DL_erase_image", 24, channel, status, Wait::fetch}, arguments, [&](uint32_t mode) {
    return job(jobs().erase_image, "SFH_erase_image", status, channel, start_address, length, reference_flash_file,
               mode, status);
  });
}

int OBRN_API_CALL OBRN_DL_abort_process(uint8_t channel, char* status) {
  // Done at once: the handler ends the aborted job as a failure and hands
  // its caller, if one waits, that outcome.
  return run_export({"OBRN_DL_abort_process", 26, channel, status, Wait::fetch, 0, true}, TracePayload(),
                    [&](uint32_t) {
    if (jobs().abort == nullptr) return single_file_jobs_missing("SFH_abort", status);
    // The handler's 2 gets the channel's text and fails the export. Any other answer becomes 0, so
    // a 1 from here cannot send run_export into a wait for the job that was just aborted.
    if (jobs().abort(channel) == 2) {
      status_write(status, text_format(TEXT_TABLE_LAYER, 55, static_cast<uint32_t>(channel)));
      return 2;
    }
    return 0;
  });
}

int OBRN_API_CALL OBRN_DL_start_AT_mode(uint8_t channel, char* status) {
  // The completion mode is not handed on, yet it still counts: as the wait is not none, run_export
  // refuses this call from inside the host callback in mode 2. Stopping AT mode and sending follow
  // the same rule.
  return run_export({"OBRN_DL_start_AT_mode", 27, channel, status, Wait::no_fetch}, TracePayload(),
                    [&](uint32_t) { return job(jobs().start_AT_mode, "SFH_start_AT_mode", status, channel, status); });
}

int OBRN_API_CALL OBRN_DL_stop_AT_mode(uint8_t channel, char* status) {
  return run_export({"OBRN_DL_stop_AT_mode", 28, channel, status, Wait::no_fetch}, TracePayload(),
                    [&](uint32_t) { return job(jobs().stop_AT_mode, "SFH_stop_AT_mode", status, channel, status); });
}

int OBRN_API_CALL OBRN_DL_AT_send(uint8_t channel, const uint8_t* data, uint16_t length, char* status) {
  // The payload is built from length bytes of data before the handler sees them, so data must hold
  // that many. The 16-bit length limits one send to 65535 bytes.
  return run_export({"OBRN_DL_AT_send", 29, channel, status, Wait::no_fetch}, TracePayload().data(data, length),
                    [&](uint32_t) { return job(jobs().AT_send, "SFH_AT_send", status, channel, data, length, status); });
}

int OBRN_API_CALL OBRN_DL_out_of_session_comm(uint8_t channel, uint32_t action, uint32_t type, uint32_t length,
                                              uint32_t spare, uint8_t* data) {
  TracePayload arguments;
  arguments.number(action).number(type).number(length).number(spare).given(data);
  // There is no status buffer in this export, so the text of a refusal or of a failed job is
  // dropped and the caller sees just the return value 1.
  return run_export({"OBRN_DL_out_of_session_comm", 40, channel, nullptr, Wait::fetch}, arguments,
                    [&](uint32_t mode) {
                      return job(jobs().out_of_session_comm, "SFH_out_of_session_comm", nullptr, channel, action, type,
                                 length, spare, data, mode);
                    });
}

int OBRN_API_CALL OBRN_DL_setup_prolific_gpio_reset(uint8_t channel, const char* port_name, uint32_t gpio_mask,
                                                    char* status) {
  // Goes around run_export: no trace records, no waiter and no wake of the worker. The scope still
  // clears the status and raises the export depth, so an export called from a host callback during
  // this one knows that it is nested.
  ExportScope scope("OBRN_DL_setup_prolific_gpio_reset", status);
  ApiLock lock;
  const int answer =
      job(jobs().setup_prolific_reset, "SFH_setup_prolific_reset", status, channel, port_name, gpio_mask, status);
  // Just 2 counts as a failure; 0 and 1 both return 0, and a 1 is not waited for.
  return answer == 2 ? 1 : 0;
}

int OBRN_API_CALL OBRN_DL_get_chip_response(uint8_t channel, uint8_t* buffer, char* status) {
  ExportScope scope("OBRN_DL_get_chip_response", status);
  // Tested after the scope, so the status is already empty, and before the lock, so a refused call
  // does not wait behind a running pass.
  if (buffer == nullptr) return 1;
  ApiLock lock;
  // Not sent through the job helper, because this entry answers true for success, the reverse of
  // the 0 this export returns for it.
  if (jobs().get_chip_response == nullptr) {
    single_file_jobs_missing("SFH_get_chip_response", status);
    return 1;
  }
  return jobs().get_chip_response(channel, buffer) ? 0 : 1;
}

int OBRN_API_CALL OBRN_DL_force_boot_components(uint8_t channel, const char* psi_file, const char* ebl_file) {
  TracePayload arguments;
  arguments.text(psi_file).text(ebl_file);
  // With Wait::none the call is served inside the host callback too, in any completion mode. The
  // lambda turns the handler's true into 0 and false into 2, never 1, so run_export has nothing to
  // wait for.
  return run_export({"OBRN_DL_force_boot_components", 49, channel, nullptr, Wait::none}, arguments, [&](uint32_t) {
    if (jobs().force_boot_components == nullptr) return 2;
    return jobs().force_boot_components(channel, psi_file, ebl_file) ? 0 : 2;
  });
}

int OBRN_API_CALL OBRN_DL_dll_get_nof_progressbars(uint8_t channel, const char* download_spec, uint32_t* count) {
  // Zeroed first, so that a caller reads 0 bars when the handler has no such function and the
  // export returns 0 below.
  if (count != nullptr) *count = 0;
  ExportScope scope("OBRN_DL_dll_get_nof_progressbars", nullptr);
  ApiLock lock;
  if (jobs().nof_progressbars == nullptr) return 0;
  // The handler's answer, unchanged.
  return jobs().nof_progressbars(channel, download_spec, count);
}

}  // extern "C"
