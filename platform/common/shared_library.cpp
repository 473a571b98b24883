/*
 * Owns one library handle: open() releases the previous one first, so after a failed open the
 * handle is null and symbol() answers null.
 */
#include "platform/library_loading.h"

namespace platform {

std::string shared_library_file_name(const std::string& base_name) { return base_name + kSharedLibrarySuffix; }

bool SharedLibrary::open(const std::string& path) {
  close();
  unsigned long ignored = 0;
  handle_ = load_library(path, ignored);
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const {
  unsigned long ignored = 0;
  return handle_ == nullptr ? nullptr : library_function(handle_, name, ignored);
}

void SharedLibrary::close() {
  free_library(handle_);
  handle_ = nullptr;
}

}  // namespace platform
