/*
 * Keeps a list of open channels beside the single-file handler and answers questions about flash
 * files from the access layer. Opening or closing a port updates the list, while the port work
 * itself goes through the function table from single_file_jobs(). MFH_clock visits one channel per
 * call and renews the idle flag at the end of each round. All of this, together with the NVM tags
 * and their selection, lives in one static Handler. MFH_get_nof_nvm_options has to run before an
 * NVM option can be read or set by index. Calls that return int answer 0 for success and 2 for
 * failure.
 */
#include "mfh.h"

#include "core/flashless_option.h"
#include "core/texts.h"
#include "fls_access.h"
#include "handler/single_file_jobs.h"
#include "util_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int kLogModule = 1;
// Queries run on the access layer's slot of the table-of-contents queries.
constexpr uint8_t kQueryChannel = 0;

// A node of a doubly linked list. The list owns it: it is created in MFH_add_channel and deleted
// by MFH_remove_channel or MFH_exit.
struct ChannelRecord {
  uint8_t channel = 0;
  uint32_t job_state = 0;  // multi-file jobs are never started
  uint8_t flags = 0;
  ChannelRecord* next = nullptr;
  ChannelRecord* previous = nullptr;
};

// listed must match the number of records in the list. idle_seen counts the idle records met in
// the current round, and idle holds the outcome of the last finished one.
struct Handler {
  ChannelRecord* head = nullptr;
  ChannelRecord* current = nullptr;
  int listed = 0;
  int idle_seen = 0;
  bool idle = true;
  uint32_t nvm_tags[kFlsAccessNvmTagCount] = {};
  uint32_t nvm_tag_count = 0;
  // Indexed by tag number, while nvm_tags is indexed by the position of the tag in the flash file.
  // MFH_set_nvm_option converts one into the other.
  uint8_t nvm_selection[kFlsAccessNvmTagCount] = {};
};

Handler& handler() {
  static Handler state;
  return state;
}

// Writes at most 500 bytes including the terminator and cuts longer texts, so the caller's buffer
// must have room for that.
void set_status(char* status, const char* text) {
  if (status != nullptr) std::snprintf(status, 500, "%s", text);
}

ChannelRecord* find(uint8_t channel) {
  for (ChannelRecord* record = handler().head; record != nullptr; record = record->next) {
    if (record->channel == channel) return record;
  }
  return nullptr;
}

// The file stays selected on the query slot afterwards. Calls such as fls_access_get_boot_data
// take no path and depend on this having run first.
bool file_opens(const char* flash_file) { return flash_file != nullptr && fls_access_open(flash_file, kQueryChannel); }

}  // namespace

void MFH_init() {
  // Empties the list first, so a repeated init neither leaks records nor keeps old channels.
  MFH_exit();
  Handler& state = handler();
  state.idle = true;
  state.nvm_tag_count = 0;
  std::memset(state.nvm_selection, 0, sizeof state.nvm_selection);
  // A selection of an earlier start of the library is not this one's.
  if (single_file_jobs().set_nvm_options != nullptr) single_file_jobs().set_nvm_options(0, nullptr);
  MFH_set_flashless_option(nullptr, 0);
}

// Frees the list and resets the round counters only. The idle flag, the NVM tags and the selection
// are left for MFH_init to reset.
void MFH_exit() {
  Handler& state = handler();
  while (state.head != nullptr) {
    ChannelRecord* next = state.head->next;
    delete state.head;
    state.head = next;
  }
  state.current = nullptr;
  state.listed = 0;
  state.idle_seen = 0;
}

// Needs a status buffer and refuses a channel that is already listed. The new record becomes both
// the head and the next one MFH_clock visits, so a round in progress starts again from it.
bool MFH_add_channel(uint8_t channel, char* status) {
  if (status == nullptr) {
    log_message(kLogModule, 0, "%s:%d: Error in %s: Status not defined", "mfh", __LINE__, "MFH_add_channel");
    return false;
  }
  if (find(channel) != nullptr) {
    set_status(status, text_format(TEXT_TABLE_LAYER, 1, static_cast<uint32_t>(channel)));
    return false;
  }
  // The nothrow form returns null when memory runs out, which turns the failure into a status text
  // instead of an exception.
  auto* record = new (std::nothrow) ChannelRecord;
  if (record == nullptr) {
    set_status(status, text_format(TEXT_TABLE_LAYER, 2));
    return false;
  }
  Handler& state = handler();
  record->channel = channel;
  ++state.listed;
  status[0] = '\0';
  wake_worker();
  record->next = state.head;
  if (state.head != nullptr) state.head->previous = record;
  state.head = record;
  state.current = record;
  return true;
}

bool MFH_remove_channel(uint8_t channel) {
  ChannelRecord* record = find(channel);
  if (record == nullptr) return false;
  Handler& state = handler();
  if (record->previous != nullptr) record->previous->next = record->next;
  if (record->next != nullptr) record->next->previous = record->previous;
  if (state.head == record) state.head = record->next;
  delete record;
  --state.listed;
  state.idle_seen = 0;
  wake_worker();
  // The cursor may have pointed at the deleted record, so the round restarts at the head; the idle
  // count was cleared for the same reason.
  state.current = state.head;
  return true;
}

bool MFH_has_channel(uint8_t channel) { return find(channel) != nullptr; }

int MFH_channel_count() { return handler().listed; }

int MFH_open_comm_port(uint8_t channel, const char* port_name, const char* control_port_name, uint32_t baud_rate,
                       char* status) {
  const bool added = MFH_add_channel(channel, status);
  // The add's refusal text stays; the single-file handler still decides.
  const SingleFileJobs& jobs = single_file_jobs();
  const int answer = jobs.open_comm_port != nullptr
                         ? jobs.open_comm_port(channel, port_name, control_port_name, baud_rate, status)
                         : single_file_jobs_missing("SFH_open_comm_port", status);
  // Only 2 counts as a refusal; any other answer of the handler is returned as 0.
  if (answer == 2) {
    // Only a record this call made goes: a second open keeps the first.
    if (added) MFH_remove_channel(channel);
    return 2;
  }
  return 0;
}

int MFH_close_comm_port(uint8_t channel, char* status) {
  const SingleFileJobs& jobs = single_file_jobs();
  const int answer = jobs.close_comm_port != nullptr ? jobs.close_comm_port(channel, status)
                                                     : single_file_jobs_missing("SFH_close_comm_port", status);
  // A port that failed to close keeps its channel in the list, so the close can be tried again.
  if (answer == 2) return 2;
  MFH_remove_channel(channel);
  return 0;
}

// Handles one record per call, so with three channels the idle flag is renewed on every third
// call.
void MFH_clock() {
  Handler& state = handler();
  if (state.head == nullptr) {
    state.idle = true;
    return;
  }
  if (state.current == nullptr) state.current = state.head;
  ChannelRecord* record = state.current;
  if (record->job_state == 0) ++state.idle_seen;
  // Job step: state 0 does nothing, and no other state is ever entered.
  state.current = record->next;
  if (state.current == nullptr) {
    state.current = state.head;
    // The count can exceed the list when a channel is added mid-round. With two channels and one
    // already visited, a third restarts the round at the head, giving 1 + 3 = 4 against 3 listed,
    // so the test is "at least" and not "equal".
    const bool all_idle = state.idle_seen >= state.listed;
    // Wakes the worker only on the change from idle to busy, not in every busy round.
    if (!all_idle && state.idle) wake_worker();
    state.idle = all_idle;
    state.idle_seen = 0;
  }
}

bool MFH_idle_flag() { return handler().idle; }

// The flag stays false until MFH_clock finishes a round or finds the list empty.
void MFH_clear_idle_flag() { handler().idle = false; }

// Looks at the records directly and ignores the flag, which may be up to a round old. An empty
// list counts as idle.
bool MFH_all_idle_now() {
  for (ChannelRecord* record = handler().head; record != nullptr; record = record->next) {
    if (record->job_state != 0) return false;
  }
  return true;
}

int MFH_get_nof_items(const char* flash_file, uint32_t* count) {
  if (count == nullptr) return 2;
  const int32_t files = fls_access_get_nof_files(flash_file, kQueryChannel);
  if (files < 0) return 2;
  *count = static_cast<uint32_t>(files);
  return 0;
}

int MFH_get_memory_class(const char* flash_file, uint32_t index, uint32_t* memory_class) {
  // A flash file that does not open fails; past its last download file the
  // access layer's class 0 is the answer.
  if (memory_class == nullptr || !file_opens(flash_file)) return 2;
  *memory_class = fls_access_get_memory_class(flash_file, index, kQueryChannel);
  return 0;
}

int MFH_get_filename(const char* flash_file, uint32_t index, char* name) {
  if (name == nullptr) return 2;
  const char* found = fls_access_get_file_name(flash_file, index, kQueryChannel);
  if (found == nullptr) return 2;
  // A name that leaves no room for the terminator is refused, not cut. The caller's buffer must
  // hold kMfhNameSize bytes.
  if (std::strlen(found) >= kMfhNameSize) return 2;
  std::snprintf(name, kMfhNameSize, "%s", found);
  return 0;
}

int MFH_get_filesize(const char* flash_file, uint32_t index, uint32_t* size) {
  if (size == nullptr || !file_opens(flash_file)) return 2;
  *size = fls_access_get_file_size(flash_file, index, kQueryChannel);
  return 0;
}

int MFH_get_checksum(const char* flash_file, uint32_t index, uint32_t* checksum) {
  if (checksum == nullptr || !file_opens(flash_file)) return 2;
  *checksum = fls_access_get_checksum(flash_file, index, kQueryChannel);
  return 0;
}

int MFH_get_flash_technology(const char* flash_file, uint32_t* technology) {
  if (technology == nullptr || !file_opens(flash_file)) return 2;
  const int32_t value = fls_access_get_flash_technology(flash_file, kQueryChannel);
  // Checked before the cast, because -1 would otherwise turn into 4294967295 and look like a valid
  // answer.
  if (value < 0) return 2;
  *technology = static_cast<uint32_t>(value);
  return 0;
}

int MFH_get_hw_platform(const char* flash_file, uint32_t* platform) {
  if (platform == nullptr || !file_opens(flash_file)) return 2;
  const int32_t value = fls_access_get_hw_platform(flash_file, kQueryChannel);
  if (value < 0) return 2;
  *platform = static_cast<uint32_t>(value);
  return 0;
}

int MFH_get_sw_option(const char* flash_file, uint32_t index, uint32_t option, uint32_t* value) {
  // Past the last download file: not flashless, 0.
  if (value == nullptr || !file_opens(flash_file)) return 2;
  *value = option == 0 && fls_access_is_flashless(flash_file, index, kQueryChannel) ? 1 : 0;
  return 0;
}

int MFH_get_nof_nvm_options(const char* flash_file, uint32_t* count) {
  if (count == nullptr) return 2;
  Handler& state = handler();
  if (flashless_option_active()) {
    *count = 0;
    return 0;
  }
  if (!file_opens(flash_file)) return 2;
  // Cleared before the lookup, so that no index from an earlier file stays valid if the new file
  // yields no tags.
  state.nvm_tag_count = 0;
  const int32_t found = fls_access_get_nvm_tags(flash_file, state.nvm_tags, kQueryChannel);
  state.nvm_tag_count = found > 0 ? static_cast<uint32_t>(found) : 0;
  *count = state.nvm_tag_count;
  return 0;
}

int MFH_get_nvm_option(const char* flash_file, uint32_t index, uint32_t* tag) {
  Handler& state = handler();
  // The index refers to the tags stored by the last MFH_get_nof_nvm_options call, so the same file
  // has to be counted first.
  if (tag == nullptr || !file_opens(flash_file) || index >= state.nvm_tag_count) return 2;
  *tag = state.nvm_tags[index];
  return 0;
}

int MFH_set_nvm_option(const char* flash_file, uint32_t index, uint8_t select) {
  (void)flash_file;
  Handler& state = handler();
  if (index >= state.nvm_tag_count) return 2;
  // Goes from position to tag number: with tags 5 and 2 in the file, index 1 switches entry 2 of
  // the selection.
  const uint32_t tag = state.nvm_tags[index];
  // The tag number comes from the flash file, and without this check a large one would write past
  // the end of the selection table.
  if (tag >= kFlsAccessNvmTagCount) return 2;
  state.nvm_selection[tag] = select != 0 ? 1 : 0;
  // The whole table, by tag number, becomes the list the next code download
  // sends the loader.
  const SingleFileJobs& jobs = single_file_jobs();
  if (jobs.set_nvm_options == nullptr) return 2;
  jobs.set_nvm_options(kFlsAccessNvmTagCount, state.nvm_selection);
  return 0;
}

// Returns the live table, which later calls of MFH_set_nvm_option and MFH_init change. The caller
// must not free it.
const uint8_t* MFH_nvm_selection() { return handler().nvm_selection; }

int MFH_get_file_value(uint32_t code, const char* file_name, uint32_t* value) {
  if (value == nullptr || file_name == nullptr) return 2;
  switch (code) {
    case 0: {
      int32_t index = 0;
      // The name may carry an index beside the path; a negative index is taken as the first file.
      const char* path = split_file_spec(file_name, &index);
      if (path == nullptr) return 2;
      if (index < 0) index = 0;
      if (!file_opens(path)) return 2;
      *value = fls_access_get_checksum(path, static_cast<uint32_t>(index), kQueryChannel);
      return 0;
    }
    case 9: {
      if (!file_opens(file_name)) return 2;
      uint32_t size = 0;
      // The data comes as a heap buffer that this function has to free; only its size is wanted.
      uint8_t* data = fls_access_get_boot_data(qorv::fls::MEMORY_CLASS_BINARY, kQueryChannel, &size);
      std::free(data);
      if (data == nullptr) return 2;
      *value = size;
      return 0;
    }
    case 10:
      if (!file_opens(file_name)) return 2;
      *value = static_cast<uint32_t>(fls_access_get_file_offset(qorv::fls::MEMORY_CLASS_BINARY, "zip", kQueryChannel));
      return 0;
    default:
      return 2;
  }
}

int MFH_get_sys_version(const char* flash_file, qorv::fls::SystemVersionLabelType* labels) {
  // The null checks come first, so the access layer is not called with a missing argument. All
  // three cases end in the same log line and answer.
  if (flash_file == nullptr || labels == nullptr ||
      fls_access_get_sys_version(flash_file, labels, kQueryChannel) == nullptr) {
    log_message(kLogModule, 0, "%s:%d: Missing SystemVersionLabelType structure\n", "mfh", __LINE__);
    return 2;
  }
  return 0;
}

void MFH_set_flashless_option(const char* nvm_folder, uint32_t flags) { flashless_option_set(nvm_folder, flags); }
