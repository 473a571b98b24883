/*
 * Picks text and numbers out of AT replies without keeping anything between calls. CopyResponse
 * unwraps a reply, and the other operations filter, split or convert text passed by value, so the
 * caller's strings stay as they were.
 */
#include "CZoltParser.h"

#include <cctype>
#include <cstdint>

void CZoltParser::CopyResponse(const char* buffer, uint32_t length, std::string& out) {
  if (buffer == nullptr) return;
  if (length < 4) {
    out.append(buffer, length);
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
  // The first four bytes are a little-endian count: 02 00 00 00 'O' 'K' has length 6 and count 2,
  // so "OK" is appended. The length check above keeps length - 4 from wrapping.
  const uint32_t count = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  // The counted bytes must lie inside the buffer, after the word itself;
  // otherwise the reply is plain text and is kept whole.
  if (length <= count || count > length - 4) {
    out.append(buffer, length);
    return;
  }
  out.append(buffer + 4, count);
}

#ifndef K270_TOOLS_FOR_SETWRIGHTS

std::string CZoltParser::KeepChars(std::string text, std::string set) {
  std::string kept;
  for (char c : text) {
    if (set.find(c) != std::string::npos) kept += c;
  }
  return kept;
}

std::string CZoltParser::RemoveChars(std::string text, std::string set) {
  std::string kept;
  for (char c : text) {
    if (set.find(c) == std::string::npos) kept += c;
  }
  return kept;
}

// "0x1F" gives 1 * 16 + 15 = "31" and "0xFFFFFFFF" gives "-1". Text without the 0x prefix gives
// "0".
std::string CZoltParser::HexToDec(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (text.compare(0, 2, "0X") != 0) return "0";
  uint32_t value = 0;  // wraps like the signed 32-bit original, without the undefined overflow
  for (size_t i = 2; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const uint32_t digit = c <= '9' ? static_cast<uint32_t>(c) - '0' : static_cast<uint32_t>(c) - 55;
    value = value * 16 + digit;
  }
  return std::to_string(static_cast<int32_t>(value));
}

// Adds to parts without clearing it. "a,,b" split at "," gives "a", "" and "b", while "a," gives
// just "a", as an empty tail is dropped.
void CZoltParser::Split(std::string text, std::string separator, std::list<std::string>& parts) {
  if (separator.empty()) {
    if (!text.empty()) parts.push_back(text);
    return;
  }
  for (;;) {
    const size_t found = text.find(separator);
    if (found == std::string::npos) break;
    parts.push_back(text.substr(0, found));
    text.erase(0, found + 1);
  }
  if (!text.empty()) parts.push_back(text);
}

std::string CZoltParser::GetBetween(std::string text, std::string begin, std::string end) {
  const size_t start = text.find(begin);
  if (start == std::string::npos) return std::string();
  const size_t stop = text.find(end, start);
  const size_t field = start + begin.size();
  // An end found inside begin would make stop - field wrap, so it counts as no match. In "+CSQ:
  // 20,99" with ": " and ",", field is 6 and stop is 8, giving "20".
  if (stop == std::string::npos || stop < field) return std::string();
  return text.substr(field, stop - field);
}

#endif

void CZoltParser::Release() { delete this; }
