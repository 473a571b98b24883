// The boot images the library carries for platforms whose flash file brings
// no PSI or EBL, chosen by platform, flash technology and chip id. Each has a
// fixed length and XOR checksum byte.
#pragma once

#include <cstdint>

enum class BuiltinImageUse { legacy_boot_code, legacy_ebl_loader, psi, ebl };

struct BuiltinImage {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint8_t checksum = 0;
};

// False when the platform has no image of this use (the boot then fails).
bool builtin_image(BuiltinImageUse use, uint8_t platform, uint8_t flash_technology, uint8_t chip_id,
                   BuiltinImage& out);
