// The carrier selection commands: what is asked and set for each switch type.
#pragma once

#include <cstdint>
#include <string>

namespace oem {

enum SwitchType : int32_t {
  SWITCHINGLOCK = 1,
  MANUAL = 2,
  AUTO = 3,
  FACTORYDEFAULT = 4,
  RESTOREFACTORY = 5,
};

// The query of a type, empty for any type but 1 to 4.
std::string QueryCommand(int32_t switchType);
// The reply marker of a type's query, empty for any type but 1 to 4.
std::string ReplyMarker(int32_t switchType);
// The set command; any type but 1 to 4 restores the factory carrier.
std::string SetCommand(int32_t switchType, uint32_t value, bool enable);

constexpr const char* kCurrentCarrierQuery = "AT+GTCURCAR?\r\n";

}  // namespace oem
