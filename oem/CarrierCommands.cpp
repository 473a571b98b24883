/*
 * Builds the AT texts that read and set the carrier selection. Queries and reply markers come from
 * one table behind a shared range check, while set commands are formatted for each switch type;
 * nothing here sends a command or keeps state.
 */
#include "CarrierCommands.h"

#include <cstdio>

namespace oem {

namespace {

struct SwitchCommands {
  const char* query;
  const char* marker;
};

// Indexed by switch type 1 to 4.
constexpr SwitchCommands kCommands[] = {
    {"AT+GTLOCKCAR?\r\n", "+GTLOCKCAR:"},
    {"AT+GTMSELCAR?\r\n", "+GTMSELCAR:"},
    {"AT+GTASELCAR?\r\n", "+GTASELCAR:"},
    {"AT+GTFDCAR?\r\n", "+GTFDCAR:"},
};

// Guards the table index: type 1 reads entry 0 and type 4 entry 3, while 0 or 5 gives an empty
// string.
bool known(int32_t switchType) { return switchType >= SWITCHINGLOCK && switchType <= FACTORYDEFAULT; }

}  // namespace

std::string QueryCommand(int32_t switchType) { return known(switchType) ? kCommands[switchType - 1].query : ""; }

std::string ReplyMarker(int32_t switchType) { return known(switchType) ? kCommands[switchType - 1].marker : ""; }

// With MANUAL and enable, a value of 4294967295 goes out as AT+GTMSELCAR=-1.
std::string SetCommand(int32_t switchType, uint32_t value, bool enable) {
  // Values go out as signed decimal, as the module reads them.
  const int number = static_cast<int>(value);
  char command[260] = {};
  switch (switchType) {
    case SWITCHINGLOCK:
      // Locking sends the flag and the value; unlocking sends 0 alone and drops the value.
      if (enable) {
        std::snprintf(command, sizeof command, "AT+GTLOCKCAR=%d,%d\r\n", 1, number);
      } else {
        std::snprintf(command, sizeof command, "AT+GTLOCKCAR=%d\r\n", 0);
      }
      break;
    case MANUAL: std::snprintf(command, sizeof command, "AT+GTMSELCAR=%d\r\n", enable ? number : 0); break;
    case AUTO: std::snprintf(command, sizeof command, "AT+GTASELCAR=%d\r\n", enable ? 1 : 0); break;
    // enable plays no part for this type.
    case FACTORYDEFAULT: std::snprintf(command, sizeof command, "AT+GTFDCAR=%d\r\n", number); break;
    default: std::snprintf(command, sizeof command, "AT+GTRSTRCAR\r\n"); break;
  }
  return command;
}

}  // namespace oem
