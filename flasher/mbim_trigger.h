// Asking the running module, over MBIM through MbimShim, to restart into
// flash mode.
#pragma once

#include <cstdint>

namespace flasher {

// The flash-mode command: device service, command id and its 4 data bytes.
constexpr char kFlashModeService[] = "{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
constexpr uint32_t kFlashModeCommandId = 1;
constexpr uint32_t kFlashModeValue = 1;

// Loads MbimShim on first use (never freed), finds the module's interface
// and sends the command. Reports through printed lines only: without a
// usable interface "ERROR: MBIM device unavailable" and nothing is sent.
void mbim_flash_trigger();

// 4 while the trigger runs, else 0.
int mbim_mode();

}  // namespace flasher
