// NVM data through the layer: the tags a download may offer, and the
// injection of a folder's NVM files into a flashless image.
#include "fls_access.h"
#include "fls_access_state.h"

#include "Error.h"
#include "FileIO.h"
#include "util_log.h"
#include "util_string_s.h"

#include <stdexcept>
#include <string>

using namespace fls_access_detail;

namespace {

// The top bit lies clear of the removal bits 0 to 2, so a caller can combine both in one flags
// value.
constexpr uint32_t kInjectFolderOnly = 0x80000000u;

// Flag bits 0, 1 and 2 remove these before anything is injected.
const char* const kNvmFileNames[] = {"static.nvm", "dynamic.nvm", "calib.nvm"};

// Being noreturn, it lets the null checks below act as guards: code after them can use the
// pointers. The exception it throws ends in the catch of the calling function.
[[noreturn]] void fail(int line, const std::string& message) {
  throw std::runtime_error(qorv::error_text("fls_access", line, message));
}

}  // namespace

// Collects into the caller's array, which must have room for kFlsAccessNvmTagCount entries. An
// exception gives 0, even when some entries were already written.
int32_t fls_access_get_nvm_tags(const char* spec, uint32_t* tags, uint8_t channel) {
  fls_access_open(spec, channel);
  qorv::fls::FlsFile* file = bound_file(channel);
  if (file == nullptr || tags == nullptr) return 0;
  return guarded("fls_access_get_nvm_tags", 0, [&] {
    int32_t count = 0;
    for (const auto& download : file->download_files) {
      // The empty test has to come before front() below, which is undefined on an empty list. Only
      // the first region's area decides whether a download counts.
      if (download->memory_class.code != qorv::fls::MEMORY_CLASS_CODE || download->regions.empty()) continue;
      const qorv::fls::MemoryArea* area = download->regions.front()->area();
      if (area == nullptr || area->tag != "CODE") continue;
      for (uint32_t tag : file->get_nvm_tags(download.get())) {
        // Tested before the write, so a full array ends the search with the tags found so far; the
        // return leaves the lambda and guarded hands the count on.
        if (count >= static_cast<int32_t>(kFlsAccessNvmTagCount)) return count;
        tags[count++] = tag;
      }
    }
    return count;
  });
}

bool fls_access_flashless_inject_nvm(uint8_t channel, const char* input_spec, const char* output_path,
                                     char* nvm_folder, uint32_t flags) {
  try {
    if (input_spec == nullptr) fail(230, "No input file defined!");
    if (output_path == nullptr) fail(237, "No output file defined!");
    if (nvm_folder == nullptr) fail(__LINE__, "No NVM folder defined!");
    const std::string folder = qorv::fls::ensure_folder(nvm_folder, "NVM folder");
    // Flags of 5, binary 101, remove static.nvm and calib.nvm and keep dynamic.nvm. This runs
    // before the image is opened, so the files stay removed even when a later step fails.
    for (int bit = 0; bit < 3; ++bit) {
      const std::string name = folder + kNvmFileNames[bit];
      if ((flags & (1u << bit)) != 0 && file_io_is_file(name)) file_io_remove(name);
    }
    if ((flags & kInjectFolderOnly) != 0) {
      // The folder goes back through the caller's own buffer, which must therefore hold
      // kFlsAccessNvmFolderSize characters. A text of exactly that size is refused because its
      // terminator would not fit.
      if (folder.size() >= kFlsAccessNvmFolderSize) fail(__LINE__, "NVM folder too long: " + folder);
      util_strcpy_s(nvm_folder, kFlsAccessNvmFolderSize, folder.c_str());
      return true;
    }
    // The spec is opened only when the channel has nothing bound; an existing binding is used as
    // it stands.
    if (bound_file(channel) == nullptr && !fls_access_open(input_spec, channel)) return false;
    // The injected model is this channel's own; others keep the file as read.
    qorv::fls::FlsFile* file = own_file(channel);
    if (file == nullptr) fail(__LINE__, "No Fls file open!");
    file->inject_flashless_nvm(folder);
    file->save(output_path, true);
    return true;
  } catch (const std::exception& e) {
    // Looked up again because the pointer from the try block is out of scope here, and the failure
    // may have come before anything was bound. For the same reason nvm_folder can still be null.
    const qorv::fls::FlsFile* file = bound_file(channel);
    log_message(kLogModule, 0, "%s:%d: NVM injection failed from '%s' into '%s': %s\n",
                "fls_access_flashless_inject_nvm", 308, nvm_folder != nullptr ? nvm_folder : "",
                file != nullptr ? file->base_name().c_str() : "", e.what());
  }
  return false;
}
