// Reading the module's carrier replies. Replies are upper-cased by the
// caller before they get here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oem {

std::string UpperCase(std::string text);

// The text between the first begin marker and the first end marker (both
// searched from the start); empty unless the end lies after the begin marker.
std::string TextBetween(const std::string& text, const std::string& begin, const std::string& end);

// What a switch query's reply says; outputs are set only where the reply
// gives them.
struct SwitchReading {
  bool result = false;
  std::optional<uint32_t> value;
  std::optional<bool> enabled;
};
SwitchReading ReadSwitchReply(int32_t switchType, const std::string& reply);

// The carrier id of an "AT+GTCURCAR?" reply: 0 when it has no id, nullopt
// when the number does not fit the id.
std::optional<int32_t> ReadCurrentCarrierId(const std::string& reply);

}  // namespace oem
