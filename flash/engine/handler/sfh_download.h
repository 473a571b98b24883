// What the download states share with the download job calls and the end
// states.
#pragma once

#include "sfh_record.h"

#include <cstdint>

// Percent of done in total, in thousands above 10,000,000 so that the
// product stays in range; 0 when total is 0.
uint32_t sfh_percent(uint64_t done, uint64_t total);
