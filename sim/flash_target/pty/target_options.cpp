/*
 * Turns key=value words into the settings of a simulated module, and turns what the module saw
 * into plain text. parse_options() sends each word to a special case, a table of text fields or a
 * table of numeric setters, and writes straight into the caller's options. record_text() goes the
 * other way and prints the boot record, rates, requests and counters as lines that start with a
 * name, so that a test in another process can read them.
 */
#include "target_options.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace sim {
namespace {

// Accepts a whole string as a number, with base 0: "16", "0x10" and "020" all give 16. Empty text
// or trailing characters such as "16k" are refused, and *out is then left unchanged.
bool number(const std::string& text, uint64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return false;
  *out = value;
  return true;
}

// Names must match exactly, in lower case. An unknown name leaves *out as it was.
bool channel_of(const std::string& text, BootChannel* out) {
  static const std::map<std::string, BootChannel> kChannels = {{"serial", BootChannel::serial},
                                                               {"usb", BootChannel::usb},
                                                               {"mipi22", BootChannel::mipi22},
                                                               {"mipi32", BootChannel::mipi32},
                                                               {"pcie", BootChannel::pcie}};
  const auto it = kChannels.find(text);
  if (it == kChannels.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace

// Applies the words from left to right, so a repeated key takes its last value. It stops at the
// first bad word with *error set; the words before it have already changed *options, so a caller
// should not go on with them after false.
bool parse_options(const std::vector<std::string>& words, ServerOptions* options, std::string* error) {
  TargetSetup& s = options->setup;
  BootSetup& b = s.boot;
  // Booting is on unless a later boot=0 turns it off.
  b.enabled = true;
  using Setter = std::function<void(uint64_t)>;
  // The setters hold references to the caller's setup, so this table must not outlive the call.
  // Values are narrowed to the field's width, so chip=0x1FF stores 0xFF. For ack, a value above
  // 0xFF is the way to select -1, as a minus sign isn't needed: ack=0x100 gives -1.
  const std::map<std::string, Setter> numbers = {
      {"platform", [&](uint64_t v) { b.platform = static_cast<uint8_t>(v); }},
      {"chip", [&](uint64_t v) { b.chip_id = static_cast<uint8_t>(v); }},
      {"version", [&](uint64_t v) { b.version = static_cast<uint8_t>(v); }},
      {"boot_config", [&](uint64_t v) { b.boot_config = static_cast<uint8_t>(v); }},
      {"security_level", [&](uint64_t v) { b.security_level = static_cast<uint8_t>(v); }},
      {"ack", [&](uint64_t v) { b.ack = v > 0xFF ? -1 : static_cast<int>(v); }},
      {"ready", [&](uint64_t v) { b.ready_code = static_cast<uint16_t>(v); }},
      {"ebl_ready", [&](uint64_t v) { b.rpsi.ebl_ready = static_cast<uint16_t>(v); }},
      {"psi_header", [&](uint64_t v) { b.psi_header_size = static_cast<int>(v); }},
      {"speed_up_baud", [&](uint64_t v) { b.speed_up_baud = static_cast<uint32_t>(v); }},
      {"protocol", [&](uint64_t v) { b.ebl_info.caps[0] = static_cast<uint8_t>(v); }},
      {"package_kib", [&](uint64_t v) { b.ebl_info.caps[1] = static_cast<uint8_t>(v); }},
      // The loader's offer to skip comparing the data checksum (capability
      // byte 3); 0 makes the host compare it.
      {"skip_data_crc", [&](uint64_t v) { b.ebl_info.caps[3] = static_cast<uint8_t>(v); }},
      // The loader's offer of erase mode 2 (capability byte 10).
      {"erase_mode_2", [&](uint64_t v) { b.ebl_info.caps[10] = static_cast<uint8_t>(v); }},
      {"ebl_major", [&](uint64_t v) { b.ebl_info.major = static_cast<uint32_t>(v); }},
      {"ebl_minor", [&](uint64_t v) { b.ebl_info.minor = static_cast<uint32_t>(v); }},
      {"pcie_psi_length", [&](uint64_t v) { b.pcie_psi_length = static_cast<uint32_t>(v); }},
      {"flash_size", [&](uint64_t v) { s.flash_size = static_cast<uint32_t>(v); }},
      {"erase_polls", [&](uint64_t v) { s.loader.erase_polls = static_cast<uint32_t>(v); }},
      {"sec_end_verdict", [&](uint64_t v) { s.loader.sec_end_verdict = static_cast<uint8_t>(v); }},
  };
  const std::map<std::string, std::string*> texts = {{"ready_file", &options->ready_file},
                                                     {"link", &options->link},
                                                     {"record", &options->record},
                                                     {"flash_out", &options->flash_out},
                                                     {"flash_in", &options->flash_in},
                                                     {"dump_request", &options->dump_request}};
  for (const std::string& word : words) {
    // Only the first equals sign separates, so a value may contain more of them: link=/tmp/a=b
    // gives the path /tmp/a=b.
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
      *error = "expected key=value, got \"" + word + "\"";
      return false;
    }
    const std::string key = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    if (key == "channel") {
      if (!channel_of(value, &b.channel)) {
        *error = "channel: unknown kind \"" + value + "\"";
        return false;
      }
      continue;
    }
    // This field is a full 64-bit count in ServerOptions itself, so it is parsed directly instead
    // of through a narrowing setter.
    if (key == "vanish_after") {
      if (!number(value, &options->vanish_after)) {
        *error = key + ": not a number \"" + value + "\"";
        return false;
      }
      continue;
    }
    if (key == "boot") {
      // Everything except the exact text "0" enables booting, including an empty value.
      b.enabled = value != "0";
      continue;
    }
    // Text values are taken as they stand, and an empty one is allowed; the server reads that as
    // the output or link not being wanted.
    if (const auto text = texts.find(key); text != texts.end()) {
      *text->second = value;
      continue;
    }
    const auto setter = numbers.find(key);
    uint64_t v = 0;
    // The key is checked before its value, so a misspelt key is reported as such even if its value
    // is no number either.
    if (setter == numbers.end()) {
      *error = "unknown key \"" + key + "\"";
      return false;
    }
    if (!number(value, &v)) {
      *error = key + ": not a number \"" + value + "\"";
      return false;
    }
    setter->second(v);
  }
  return true;
}

// Builds the text for the record file. Names and their order form the format that readers depend
// on, so a change here has to be matched by them.
std::string record_text(const FlashTarget& target) {
  std::ostringstream out;
  const BootRecord& r = target.boot_record();
  out << "synchronised " << r.synchronised << "\n";
  out << "sync_bytes";
  // The conversion to int prints a number instead of a character. Hex mode persists in a stream,
  // so it is switched back after each byte; otherwise the lengths below would come out in hex.
  for (uint8_t byte : r.sync_bytes) out << ' ' << std::hex << int{byte} << std::dec;
  out << "\npsi_length " << r.psi_length << "\npsi_checksum_ok " << r.psi_checksum_ok << "\n";
  out << "ebl_length " << r.ebl_length << "\nebl_checksum_ok " << r.ebl_checksum_ok << "\n";
  out << "rpsi";
  for (const RpsiCommand& c : r.rpsi) out << ' ' << c.code << ':' << c.value;
  out << "\nbauds";
  for (uint32_t baud : target.bauds()) out << ' ' << baud;
  out << "\ngarbled_bytes " << target.garbled_bytes() << "\n";
  out << "requests";
  // Holds the four hex digits of a request type and the final NUL, and is used again in the second
  // loop.
  char type[8];
  for (const Exchange& e : target.transcript()) {
    std::snprintf(type, sizeof type, "%04X", e.type);
    out << ' ' << type;
  }
  out << "\n";
  // Each request with the head of its payload, for hosts that check what
  // was asked (erase ranges, out-of-session actions, reset options).
  constexpr size_t kPayloadShown = 80;
  // Bytes are printed as two digits without gaps, so a payload of 00 10 becomes "0010". Longer
  // payloads are cut after 80 bytes, or 160 digits, which keeps large writes from swelling the
  // record. An empty payload leaves just the type and a space.
  for (const Exchange& e : target.transcript()) {
    std::snprintf(type, sizeof type, "%04X", e.type);
    out << "request " << type << ' ';
    for (size_t i = 0; i < e.payload.size() && i < kPayloadShown; ++i) {
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", e.payload[i]);
      out << digits;
    }
    out << "\n";
  }
  out << "resets " << target.resets() << "\nerase_all_count " << target.erase_all_count() << "\n";
  return out.str();
}

}  // namespace sim
