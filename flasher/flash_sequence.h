// One complete download over Burnkit: parameters, the items of the images in
// memory-class order, open, boot, downloads, reset and close.
#pragma once

#include <string>

namespace flasher {

constexpr int kChannel = 1;
constexpr uint32_t kBaudRate = 115200;

// 0 on success, 1 on any failure (its "ERROR:" line printed). A failure
// returns at once: the port stays open and the library loaded until the
// process ends.
int flash_modem(int erase_mode, const std::string& port_name, const std::string& program_folder);

}  // namespace flasher
