/*
 * Reads the two image paths from the settings file and refuses one that is too long.
 */
#include "flash_config.h"

#include "platform/profile.h"

namespace flasher {
namespace {

// Large enough to see that a value is too long.
constexpr size_t kReadBuffer = 4096;

bool read_path(const std::string& file, const char* key, std::string& value, std::string& bad_key) {
  // The buffer exceeds the limit on purpose: a 1500-character value arrives whole and is refused.
  value = platform::profile_string(file, key, key, "", kReadBuffer);
  if (value.size() <= kConfigPathMax) return true;
  value.clear();
  bad_key = key;
  return false;
}

}  // namespace

bool read_flash_config(const std::string& program_folder, FlashConfig& config, std::string& bad_key) {
  const std::string file = program_folder + kFlashConfigName;
  // The && stops at the first refused key, so bad_key names that one.
  return read_path(file, "modemBinaryPath", config.modem_binary_path, bad_key) &&
         read_path(file, "nvmBinaryPath", config.nvm_binary_path, bad_key);
}

}  // namespace flasher
