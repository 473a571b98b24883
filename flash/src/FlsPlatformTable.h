// The chip platforms an image can be built for: image descriptions carry the
// name, FLS2 hardware records and the download engine the number.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {
namespace fls {

constexpr int32_t kPlatformCount = 37;

// The name of the id; ids outside the table give "Unknown".
std::string platform_name(int32_t id);
// The id of the first row equal to the name, -1 when none.
int32_t platform_id(const std::string& name);

}  // namespace fls
}  // namespace qorv
