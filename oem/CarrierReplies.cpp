/*
 * Turns the text of a carrier reply into numbers and flags, sending nothing itself. Both readers
 * cut out the field between a marker and the closing OK, strip it down and pass it to one bounded
 * decimal reader. An empty field fails a switch reading, but reads as carrier id 0.
 */
#include "CarrierReplies.h"

#include "CarrierCommands.h"

#include <cctype>

namespace oem {

namespace {

// A plain char above 127 may be negative, which isdigit must not be given, hence the cast.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string keep_digits(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (is_digit(c)) digits += c;
  }
  return digits;
}

// The decimal number at the start of text (empty reads as 0); nullopt when
// it does not fit 32 bits, so a long run of digits never wraps into a
// plausible carrier.
std::optional<uint32_t> read_decimal(const std::string& text) {
  uint64_t number = 0;
  for (char c : text) {
    if (!is_digit(c)) break;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so number is at most 4294967295 before the next step and cannot
    // overflow 64 bits.
    if (number > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(number);
}

}  // namespace

std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string TextBetween(const std::string& text, const std::string& begin, const std::string& end) {
  const size_t from = text.find(begin);
  const size_t to = text.find(end);
  if (from == std::string::npos || to == std::string::npos) return "";
  const size_t start = from + begin.size();
  if (to < start) return "";
  return text.substr(start, to - start);
}

SwitchReading ReadSwitchReply(int32_t switchType, const std::string& reply) {
  SwitchReading reading;
  const std::string marker = ReplyMarker(switchType);
  if (marker.empty()) return reading;
  const std::string field = TextBetween(reply, marker, "\r\nOK");
  if (field.empty()) return reading;

  if (switchType == SWITCHINGLOCK) {
    std::string kept;
    for (char c : field) {
      // A field of " 1,310" becomes "1,310": state 1, value 310. A field of "0" has no comma and
      // fails the reading.
      if (is_digit(c) || c == ',') kept += c;
    }
    const size_t comma = kept.find(',');
    if (comma == std::string::npos) return reading;
    const std::optional<uint32_t> state = read_decimal(kept.substr(0, comma));
    const std::optional<uint32_t> value = read_decimal(kept.substr(comma + 1));
    if (!state || !value) return reading;
    reading.result = true;
    reading.enabled = *state != 0;
    reading.value = *value;
    return reading;
  }

  // A field without digits, such as a lone space, reads as 0 and still counts as a result.
  const std::optional<uint32_t> number = read_decimal(keep_digits(field));
  if (!number) return reading;
  reading.result = true;
  switch (switchType) {
    case MANUAL:
      reading.enabled = *number != 0 && *number != 65535;
      reading.value = *number;
      break;
    case AUTO: reading.enabled = *number == 1; break;
    default: reading.value = *number; break;
  }
  return reading;
}

std::optional<int32_t> ReadCurrentCarrierId(const std::string& reply) {
  // An end before the marker leaves the field empty rather than reading past it.
  std::string field =
      reply.find("OK") != std::string::npos ? TextBetween(reply, "+GTCURCAR:", "\r\nOK\r\n") : "";
  // Cutting at the comma first keeps digits of a carrier name that follows from being joined to
  // the id.
  const size_t comma = field.find(',');
  if (comma != std::string::npos) field.resize(comma);
  const std::optional<uint32_t> number = read_decimal(keep_digits(field));
  // 2147483647 is the largest id returned; 2147483648 fits the decimal reader but not the signed
  // id.
  if (!number || *number > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*number);
}

}  // namespace oem
