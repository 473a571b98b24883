// Exports that only read a flash file: table of contents, NVM options,
// library values and system version labels, answered by the multi-file
// handler through the access layer. They never wait.
#include "burnkit/burnkit_api.h"

#include "export_frame.h"
#include "handler/single_file_jobs.h"
#include "multi_file/mfh.h"
#include "util_log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kLogModule = 1;

// Runs one query in the frame with its out value cleared first.
template <typename Query>
int query(const char* name, uint16_t id, const TracePayload& arguments, uint32_t* out, Query run) {
  // Clearing before the run means a query that fails without writing leaves 0, not the caller's
  // old value. A null pointer is tolerated here and passed on to the handler.
  if (out != nullptr) *out = 0;
  // The frame gets channel 0, no status buffer and no waiting, since a query belongs to no open
  // channel. The number the frame hands to the action is ignored. After the run the second lambda
  // records the out value, or 0 when the caller gave no pointer.
  return run_export({name, id, 0, nullptr, Wait::none}, arguments, [&](uint32_t) { return run(); },
                    [&](TracePayload& outputs) { outputs.number(out != nullptr ? *out : 0); });
}

// Appends "    %d: %s\n" for each present text, numbered from 1.
void append_numbered(std::string& text, char* const* items, int count) {
  for (int i = 0; i < count; ++i) {
    if (items[i] == nullptr) continue;
    // Holds one formatted line; snprintf cuts it at 599 characters, prefix included, so an
    // overlong label cannot run past the buffer.
    char line[600];
    std::snprintf(line, sizeof line, "    %d: %s\n", i + 1, items[i]);
    text += line;
  }
}

}  // namespace

extern "C" {

int OBRN_API_CALL OBRN_DL_TOC_get_nof_items(const char* flash_file, uint32_t* count) {
  // The unnamed payload lives until the end of this full expression, which covers the whole query,
  // so passing it by reference is sound. The exports below with more arguments use a named payload
  // for the same purpose.
  return query("OBRN_DL_TOC_get_nof_items", 30, TracePayload().text(flash_file).given(count), count,
               [&] { return MFH_get_nof_items(flash_file, count); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_memory_class(const char* flash_file, uint32_t index, uint32_t* memory_class) {
  TracePayload arguments;
  arguments.text(flash_file).number(index).given(memory_class);
  // The numeric id goes into the frame next to the name and differs between the exports here,
  // except that one of them picks between two ids.
  return query("OBRN_DL_TOC_get_memory_class", 31, arguments, memory_class,
               [&] { return MFH_get_memory_class(flash_file, index, memory_class); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_filename(const char* flash_file, uint32_t index, char* name) {
  // An empty string is put in place first, so the output record below has a terminated text to
  // read even when the handler fails without writing.
  if (name != nullptr) name[0] = '\0';
  TracePayload arguments;
  arguments.text(flash_file).number(index).given(name);
  // Calls the frame directly because query() handles just a 32-bit out value, while this result is
  // a string.
  return run_export({"OBRN_DL_TOC_get_filename", 32, 0, nullptr, Wait::none}, arguments,
                    [&](uint32_t) { return MFH_get_filename(flash_file, index, name); },
                    [&](TracePayload& outputs) { outputs.text(name); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_checksum(const char* flash_file, uint32_t index, uint32_t* checksum) {
  TracePayload arguments;
  arguments.text(flash_file).number(index).given(checksum);
  return query("OBRN_DL_TOC_get_checksum", 33, arguments, checksum,
               [&] { return MFH_get_checksum(flash_file, index, checksum); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_filesize(const char* flash_file, uint32_t index, uint32_t* size) {
  TracePayload arguments;
  arguments.text(flash_file).number(index).given(size);
  return query("OBRN_DL_TOC_get_filesize", 34, arguments, size,
               [&] { return MFH_get_filesize(flash_file, index, size); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_flash_technogy(const char* flash_file, uint32_t* technology) {
  // Asks about the flash file as a whole, so no item index is passed, unlike the checksum and size
  // queries above.
  return query("OBRN_DL_TOC_get_flash_technogy", 41, TracePayload().text(flash_file).given(technology), technology,
               [&] { return MFH_get_flash_technology(flash_file, technology); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_hw_platform(const char* flash_file, uint32_t* platform) {
  return query("OBRN_DL_TOC_get_hw_platform", 42, TracePayload().text(flash_file).given(platform), platform,
               [&] { return MFH_get_hw_platform(flash_file, platform); });
}

int OBRN_API_CALL OBRN_DL_TOC_get_sw_option(const char* flash_file, uint32_t index, uint32_t option,
                                            uint32_t* value) {
  TracePayload arguments;
  arguments.text(flash_file).number(index).number(option).given(value);
  // Two selectors reach the handler: the index picks the entry and the option picks which of its
  // values to read.
  return query("OBRN_DL_TOC_get_sw_option", 44, arguments, value,
               [&] { return MFH_get_sw_option(flash_file, index, option, value); });
}

int OBRN_API_CALL OBRN_DL_NVM_get_nof_user_options(const char* flash_file, uint32_t* count) {
  return query("OBRN_DL_NVM_get_nof_user_options", 37, TracePayload().text(flash_file).given(count), count,
               [&] { return MFH_get_nof_nvm_options(flash_file, count); });
}

int OBRN_API_CALL OBRN_DL_NVM_get_user_option(const char* flash_file, uint32_t index, uint32_t* tag) {
  TracePayload arguments;
  arguments.text(flash_file).number(index).given(tag);
  return query("OBRN_DL_NVM_get_user_option", 38, arguments, tag,
               [&] { return MFH_get_nvm_option(flash_file, index, tag); });
}

int OBRN_API_CALL OBRN_DL_NVM_set_user_option(const char* flash_file, uint32_t index, uint8_t select) {
  TracePayload arguments;
  arguments.text(flash_file).number(index).byte(select);
  // There is no out value to clear or record, so this goes straight to the frame without an
  // outputs lambda; the handler's result is the only answer.
  return run_export({"OBRN_DL_NVM_set_user_option", 39, 0, nullptr, Wait::none}, arguments,
                    [&](uint32_t) { return MFH_set_nvm_option(flash_file, index, select); });
}

int OBRN_API_CALL OBRN_DL_dll_get_parameter(uint32_t code, uint32_t* value, const char* file_name) {
  // Refused before the frame is entered: *value is left untouched, not cleared, and no call is
  // recorded.
  if (code > 10) return 1;
  // The id follows the handler that will answer. Codes 0, 9 and 10 use id 8 and go to the
  // multi-file handler; codes 1 to 8 use id 9 and go to the single-file jobs.
  const uint16_t id = code == 0 || code == 9 || code == 10 ? 8 : 9;
  TracePayload arguments;
  arguments.number(code).text(file_name);
  return query("OBRN_DL_dll_get_parameter", id, arguments, value, [&]() -> int {
    if (code == 0 || code == 9 || code == 10) return MFH_get_file_value(code, file_name, value);
    const SingleFileJobs& jobs = single_file_jobs();
    // The single-file table may have no get_value entry, so it is tested before the call. A
    // missing entry or a null out pointer gives 2, which stays distinct from the 1 for an unknown
    // code.
    if (jobs.get_value == nullptr || value == nullptr) return 2;
    return jobs.get_value(code, value, file_name);
  });
}

int OBRN_API_CALL OBRN_DL_get_sys_version(const char* flash_file, uint32_t option, char* text, uint32_t text_size) {
  // Must precede the first write to text, which needs a real buffer with room for at least one
  // byte. Argument errors return 1 here, while failures inside the query return 2.
  if (text_size == 0 || text == nullptr) {
    log_message(kLogModule, 0, "%s:%d: No size defined!\n", "OBRN_DL_get_sys_version", __LINE__);
    return 1;
  }
  // From here on, each failing path leaves the caller with an empty string.
  text[0] = '\0';
  if (option > 3) {
    log_message(kLogModule, 0, "%s:%d: Option %d not supported!\n", "OBRN_DL_get_sys_version", __LINE__,
                static_cast<int>(option));
    return 1;
  }
  TracePayload arguments;
  arguments.text(flash_file).number(option).number(text_size);
  return run_export({"OBRN_DL_get_sys_version", 45, 0, nullptr, Wait::none}, arguments, [&](uint32_t) {
    // Zeroed so that the label pointers start as null; absent labels are then replaced by "" or
    // skipped by append_numbered.
    qorv::fls::SystemVersionLabelType labels = {};
    if (MFH_get_sys_version(flash_file, &labels) != 0) return 2;
    const char* main_text = labels.main != nullptr ? labels.main : "";
    std::string out;
    switch (option) {
      case 0:
        out = std::string(main_text) + "\n";
        break;
      case 1:
        out = " Customer:\n";
        append_numbered(out, labels.customer, 3);
        break;
      case 2:
        out = " Subsystem:\n";
        append_numbered(out, labels.subsystem, 3);
        break;
      // Reached only by option 3, as larger values were refused above. It joins the main text and
      // both numbered lists.
      default:
        out = std::string(main_text) + "\n Customer:\n";
        append_numbered(out, labels.customer, 3);
        out += "\n Subsystem:\n";
        append_numbered(out, labels.subsystem, 10);
        break;
    }
    // The labels can be released already because out holds copies of their characters. Doing it
    // before the size check means the failing return below frees them too.
    qorv::fls::free_system_version_labels(&labels);
    // Bounded by the caller's size; a text that does not fit fails.
    if (out.size() >= text_size) return 2;
    std::memcpy(text, out.c_str(), out.size() + 1);
    return 0;
  });
}

}  // extern "C"
