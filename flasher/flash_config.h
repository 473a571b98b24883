// config.txt in the program folder: the two image paths a run reads. Every
// key sits in a section of its own name.
#pragma once

#include <string>

namespace flasher {

constexpr char kFlashConfigName[] = "config.txt";
// Room for a path, without its end mark.
constexpr size_t kConfigPathMax = 1023;

struct FlashConfig {
  std::string modem_binary_path;  // the firmware image
  std::string nvm_binary_path;    // the customisation image; may be empty
};

// Reads both keys (a missing key is an empty path). A value longer than
// kConfigPathMax is refused, not cut: false with the key's name in bad_key.
bool read_flash_config(const std::string& program_folder, FlashConfig& config, std::string& bad_key);

}  // namespace flasher
