// The boot ROM's own view of which chips and platforms use which forms on the
// wire. Kept apart from the host's tables on purpose.
#pragma once

#include "boot_setup.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

bool is_mipi(BootChannel channel);
// Bytes the PSI header takes: 0x30 and the length (3 or 4 in all).
int psi_header_size(const BootSetup& setup, const uint8_t* info27);
// Chips whose 4-byte header carries 0xFF as its last byte (a 2-byte length).
bool psi_header_ends_in_ff(const BootSetup& setup);
// Size of the PSI's answer to the image.
size_t psi_answer_size(const BootSetup& setup);
// The sync the ROM listens for on this channel.
std::string sync_pattern(const BootSetup& setup);
// Information bytes that follow the acknowledge (or come alone).
uint32_t target_info_length(const BootSetup& setup);
// Transfer alignment of the channel while it boots.
uint32_t boot_alignment(const BootSetup& setup);

}  // namespace sim
