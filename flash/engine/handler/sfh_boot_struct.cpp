/*
 * Saves what a boot learnt of the loader in one binary file of fixed size, and loads it into a
 * record that has no boot file. The loader record of one channel comes first, then the capability
 * rows of all 33 channels, then an equally large part left zero. Restoring checks the size and
 * each row before it changes anything, so a refused file leaves the record and the shared table as
 * they were. Only then are the channel's protocol and transfer layers brought into line.
 */
#include "sfh_boot_struct.h"

#include "sfh_zip_package.h"

#include "capabilities.h"
#include "ports/comport.h"
#include "protocol/prot.h"
#include "transfer/tra.h"
#include "util_log.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int kLogModule = 8;
constexpr size_t kTableRecords = 33;
// The row of channel 5 starts at 76 + 5 * 12 = 136.
constexpr size_t kTableOffset = kEblInfoSize;
constexpr size_t kTableSize = kTableRecords * kCapabilityCount;
// The record, the negotiated table and the reserved table of the same size.
static_assert(kBootStructSize == kTableOffset + 2 * kTableSize, "boot_struct.bin layout");
constexpr uint8_t kHostPackageKib = 128;
constexpr uint32_t kDefaultPackageSize = 2048;

// What a negotiation can leave in a record: protocol 0, 1 or 3 and at most
// the host's package size.
bool sane_record(const uint8_t* caps) {
  const uint8_t protocol = caps[CAP_PROTOCOL];
  // A row of zeros passes, so a channel without a negotiation does not spoil the file. A package
  // value of 128 passes, 129 rejects the whole file.
  return (protocol == 0 || protocol == 1 || protocol == 3) && caps[CAP_PACKAGE_KIB] <= kHostPackageKib;
}

}  // namespace

// Empty when there is no temporary folder, which both callers test. The folder has to end in its
// separator.
std::string sfh_boot_struct_path() {
  const std::string folder = sfh_library_temp_folder();
  return folder.empty() ? std::string() : folder + "boot_struct.bin";
}

bool sfh_write_boot_struct(const SfhRecord* r) {
  std::vector<uint8_t> bytes(kBootStructSize, 0);
  std::memcpy(bytes.data(), r->ebl_info, kEblInfoSize);
  for (uint8_t channel = 0; channel < kTableRecords; ++channel) {
    std::memcpy(bytes.data() + kTableOffset + channel * kCapabilityCount, negotiated_capabilities(channel),
                kCapabilityCount);
  }
  const std::string path = sfh_boot_struct_path();
  if (path.empty()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since writing to a failed stream does nothing.
  if (!out) {
    log_message(kLogModule, 1, "%s:%d: Could not write %s\n", __func__, __LINE__, path.c_str());
    return false;
  }
  return true;
}

bool sfh_restore_boot_struct(SfhRecord* r) {
  if (!COMPORT_flags(r->channel).usb_boot || r->boot_file[0] != '\0') return false;
  const std::string path = sfh_boot_struct_path();
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // One byte more than the layout: a longer file shows as the wrong size.
  std::vector<uint8_t> bytes(kBootStructSize + 1);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Reading one byte too many makes the stream fail on a good file, so the count is tested
  // instead.
  if (static_cast<size_t>(in.gcount()) != kBootStructSize) {
    log_message(kLogModule, 1, "%s:%d: %s ignored: %d bytes\n", __func__, __LINE__, path.c_str(),
                static_cast<int>(in.gcount()));
    return false;
  }
  const uint8_t* table = bytes.data() + kTableOffset;
  for (size_t channel = 0; channel < kTableRecords; ++channel) {
    if (!sane_record(table + channel * kCapabilityCount)) {
      log_message(kLogModule, 1, "%s:%d: %s ignored: record %d\n", __func__, __LINE__, path.c_str(),
                  static_cast<int>(channel));
      return false;
    }
  }
  std::memcpy(r->ebl_info, bytes.data(), kEblInfoSize);
  for (uint8_t channel = 0; channel < kTableRecords; ++channel) {
    std::memcpy(negotiated_capabilities(channel), table + channel * kCapabilityCount, kCapabilityCount);
  }
  const uint32_t package = negotiated_package_size(negotiated_capabilities(r->channel)[CAP_PACKAGE_KIB]);
  PROT_set_package_size(r->channel, package);
  // Above 2048 the record and the protocol layer get the pair that check_capabilities uses;
  // otherwise the header type stays as it is.
  if (package > kDefaultPackageSize) {
    r->header_type = 0x320;
    PROT_set_header_type(r->channel, 0x220);
  }
  TRA_resize(r->channel, negotiated_capabilities(r->channel));
  return true;
}
