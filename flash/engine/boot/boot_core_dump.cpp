// Reading a core dump the PSI announced: the 4096-byte list (RPSI command
// 16), then every file by its index (command 17) in chunks of at most 64 KiB,
// each into a file of the dump folder. Names from the target never leave
// that folder and the count never reaches past the list.
#include "boot_internal.h"
#include "boot_texts.h"
#include "core_dump_list.h"

#include "byte_order.h"
#include "core/host_report.h"
#include "core/params.h"
#include "util_log.h"

#include <cstring>
#include <string>

namespace boot_internal {

namespace {

constexpr uint16_t kFileCommand = 17;
constexpr uint32_t kChunkMax = 65536;
constexpr uint32_t kCreateRetryMs = 200;
// How long a file that cannot be created is tried again.
constexpr uint32_t kCreateStepMs = 2000;

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

const char* folder() { return dll_settings().core_dump_path; }

// With no dump folder set the bare name goes to fopen, so the file lands in the process's working
// directory.
std::string output_path(const std::string& name) {
  if (folder()[0] == '\0') return name;
  return std::string(folder()) + kSeparator + name;
}

void say(BootRecord* r, const char* text) { boot_tell(r->channel, HOST_INFO, text); }

void report_file(BootRecord* r, const char* stage, const std::string& name) {
  if (folder()[0] == '\0') {
    say(r, text_format(TEXT_TABLE_INFO, boot_info::kCoreDumpFile, stage, name.c_str()));
  } else {
    say(r, text_format(TEXT_TABLE_INFO, boot_info::kCoreDumpFileInFolder, stage, folder(), kSeparator, name.c_str()));
  }
}

// The list is reported whole before a name is refused, so the log shows
// what the target offered.
Step list(BootRecord* r) {
  if (r->rx_count != kCoreDumpListSize) return fail(r, TEXT_RX_TIMEOUT);
  CoreDumpList list = core_dump_list_read(r->rx.data(), r->rx_count);
  if (!list.error.empty()) return fail_text(r, list.error.c_str());
  // A list without a dump is not an error: the boot carries on in command mode.
  if (!list.present) return command_mode_next(r);
  for (size_t i = 0; i < list.files.size(); ++i) {
    say(r, text_format(TEXT_TABLE_INFO, boot_info::kCoreDumpListEntry, static_cast<int>(i),
                       static_cast<unsigned>(list.files[i].size), list.files[i].name.c_str()));
  }
  for (size_t i = 0; i < list.files.size(); ++i) {
    // The whole list is checked before the first file is created, so one refused name fails the
    // boot with nothing written to disk.
    if (core_dump_plain_name(list.files[i].name)) continue;
    char text[200];
    std::snprintf(text, sizeof text, "Coredump list: file name \"%s\" at offset %u is not a plain file name",
                  list.files[i].name.c_str(), static_cast<unsigned>(kCoreDumpFirstEntry + i * kCoreDumpEntrySize + 4));
    return fail_text(r, text);
  }
  r->dump_files = std::move(list.files);
  r->dump_index = 0;
  // create_file() starts this timer only when it is not running and takes its expiry as the end of
  // the retries. One left over from an earlier step would cut them short.
  timer_stop(&r->step_timer);
  r->state = DUMP_CREATE_FILE;
  return Step::next;
}

// Creates the next file, again every 200 ms while it cannot be; then asks
// the PSI for it.
Step create_file(BootRecord* r) {
  if (r->dump_index >= r->dump_files.size()) {
    // clear() would keep the vector's memory; the swap with an empty one releases it.
    std::vector<CoreDumpEntry>().swap(r->dump_files);
    return command_mode_next(r);
  }
  const std::string name = r->dump_files[r->dump_index].name;
  // Between tries the step only waits; otherwise fopen would be called again on each pass.
  if (timer_running(&r->dump_retry_timer) && !timer_expired(&r->dump_retry_timer)) return Step::wait;
  r->dump_path = output_path(name);
  // "wb" empties an existing file, so an older dump, or an earlier entry of the same name in this
  // list, is overwritten.
  r->dump_file = std::fopen(r->dump_path.c_str(), "wb");
  if (r->dump_file == nullptr) {
    // Only the first failure starts the 2 s limit, so later tries at about 200, 400, 600 ms do not
    // extend it.
    if (!timer_running(&r->step_timer)) timer_start(&r->step_timer, kCreateStepMs);
    if (timer_expired(&r->step_timer)) {
      timer_stop(&r->step_timer);
      timer_stop(&r->dump_retry_timer);
      char text[400];
      std::snprintf(text, sizeof text, "Coredump file %s could not be created", r->dump_path.c_str());
      return fail_text(r, text);
    }
    timer_start(&r->dump_retry_timer, kCreateRetryMs);
    return Step::wait;
  }
  timer_stop(&r->step_timer);
  timer_stop(&r->dump_retry_timer);
  report_file(r, "Start ", name);
  r->dump_remaining = r->dump_files[r->dump_index].size;
  // The PSI is asked by index, not by name, so dump_files must keep the order of the target's
  // list.
  return send(r, rpsi_bytes(r->dump_index, kFileCommand), DUMP_AWAIT_FILE, TEXT_RX_TIMEOUT, TRACE_CORE_DUMP_FILE);
}

Step await_file(BootRecord* r) {
  // A file of size 0 also ends here, right after its request and without a receive.
  if (r->dump_remaining == 0) {
    report_file(r, "Stop ", r->dump_files[r->dump_index].name);
    core_dump_close(r);
    ++r->dump_index;
    r->state = DUMP_CREATE_FILE;
    return Step::next;
  }
  // A file of 150000 bytes comes as 65536, 65536 and 18928 bytes.
  const uint32_t chunk = r->dump_remaining < kChunkMax ? r->dump_remaining : kChunkMax;
  return receive(r, chunk, DUMP_CHUNK, TEXT_RX_TIMEOUT, TRACE_CORE_DUMP_FILE);
}

Step chunk(BootRecord* r) {
  // The smaller count keeps the unsigned dump_remaining from wrapping below zero, which would have
  // await_file() ask for data the file does not have. A shorter chunk is fine: the next round asks
  // for the rest.
  const uint32_t count = r->rx_count < r->dump_remaining ? r->rx_count : r->dump_remaining;
  if (std::fwrite(r->rx.data(), 1, count, r->dump_file) != count) {
    char text[400];
    std::snprintf(text, sizeof text, "Coredump file %s could not be written", r->dump_path.c_str());
    return fail_text(r, text);
  }
  r->dump_remaining -= count;
  log_message(kLogModule, 3, "%s:%d: remaining data: %08X\r", __func__, __LINE__, static_cast<unsigned>(r->dump_remaining));
  r->state = DUMP_AWAIT_FILE;
  return Step::next;
}

}  // namespace

// Closes a file still open from an earlier dump before the record is used again. The value sent
// with the command is the list size, the same count DUMP_AWAIT_LIST then receives.
Step core_dump_begin(BootRecord* r) {
  core_dump_close(r);
  return send(r, rpsi_bytes(kCoreDumpListSize, RPSI_CORE_DUMP_LIST), DUMP_AWAIT_LIST, TEXT_RX_TIMEOUT, TRACE_CORE_DUMP_LIST);
}

Step core_dump_step(BootRecord* r) {
  switch (r->state) {
    case DUMP_AWAIT_LIST: return receive(r, kCoreDumpListSize, DUMP_LIST, TEXT_RX_TIMEOUT, TRACE_CORE_DUMP_LIST);
    case DUMP_LIST: return list(r);
    case DUMP_CREATE_FILE: return create_file(r);
    case DUMP_AWAIT_FILE: return await_file(r);
    case DUMP_CHUNK: return chunk(r);
    default: return fail(r, TEXT_UNKNOWN_STEP);
  }
}

// May be called at any time and more than once: the null check skips a closed file, and clearing
// the pointer prevents a second fclose.
void core_dump_close(BootRecord* r) {
  if (r->dump_file != nullptr) std::fclose(r->dump_file);
  r->dump_file = nullptr;
}

}  // namespace boot_internal
