// Values the simulated module sends where the module's documentation leaves
// them open. Ours; kept in one place so tests and notes can name them.
#pragma once

#include <cstdint>

namespace sim::replies {

constexpr uint8_t kBadPsiAnswer = 0xEF;     // PSI image whose XOR does not match
constexpr uint8_t kBadEblAnswer = 0x5A;     // EBL image whose XOR does not match
constexpr uint16_t kRpsiUnknownCommand = 2; // RPSI command the PSI does not know
constexpr uint16_t kRpsiCheckMismatch = 3;  // RPSI command with a wrong check word
constexpr uint32_t kCoreDumpListSize = 4096;

// Loader answers: first byte 1 means done.
constexpr uint8_t kDone = 0x01;
constexpr uint8_t kRefused = 0x00;
constexpr uint16_t kChecksumSpoil = 0x1234;  // XORed into a spoilt end-pack checksum

// Target error entries (module, line, kind, code) the loader reports.
struct ErrorEntry {
  uint16_t module;
  uint16_t line;
  uint16_t kind;
  uint16_t code;
};
constexpr ErrorEntry kInvalidLength = {3, 4, 1, 28};     // table B 28
constexpr ErrorEntry kUnknownType = {3, 3, 1, 40};       // table B 40 "Unknown message type received."
constexpr ErrorEntry kProgramFailed = {28, 1, 1, 23};    // table B 23 "Flash device programming failed."
constexpr ErrorEntry kReadFailed = {28, 2, 1, 25};       // table B 25 "Flash device read failed."
constexpr ErrorEntry kEraseOutside = {16, 5, 1, 15};     // table B 15 "Erase address outside phycical flash range."
constexpr ErrorEntry kWriteLoadMap = {19, 7, 0, 20};     // table A 20 "Write load map out of range."
constexpr ErrorEntry kEraseLoadMap = {19, 8, 0, 19};     // table A 19 "Erase load map out of range."
constexpr ErrorEntry kNotInSession = {17, 9, 0, 37};     // table A 37 "Only allowed when not in session."

}  // namespace sim::replies

namespace sim::replies {
constexpr ErrorEntry kInvalidAddress = {19, 10, 0, 15};  // table A 15 "Invalid write address."
}  // namespace sim::replies
