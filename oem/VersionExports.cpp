// The exports that tell the host whether a new firmware, NVM or carrier
// package differs from what is installed.
#include "CarrierReplies.h"
#include "OemExports.h"
#include "OemLibrary.h"
#include "VersionText.h"

#include <string>

using oem::Log;

namespace {

// Package versions are compared without their first three segments, carrier versions as a whole.
constexpr int kComparePackage = 4;
constexpr int kCompareCarrier = 3;

const char* flag_text(uint8_t flag) { return flag != 0 ? "true" : "false"; }

// The compare the two package exports share, chosen by mode; any other mode
// answers true.
bool versions_differ(int mode, std::string current, std::string coming) {
  if (mode == kComparePackage) {
    Log(2, "Package Ver current is:%s  ,new coming is:%s", current.c_str(), coming.c_str());
    // "a.b.c.7.1" and "x.y.z.7.1" both shrink to "7.1" and count as equal. A text with fewer than
    // three dots loses only the segments before its last dot, so "1.2" is compared as "2".
    current = oem::UpperCase(oem::DropSegments(current, 3));
    coming = oem::UpperCase(oem::DropSegments(coming, 3));
    Log(2, "PackageVer comparing current-part is:%s  ,new coming-part is:%s", current.c_str(), coming.c_str());
    return current != coming;
  }
  if (mode == kCompareCarrier) {
    // With no carrier version installed, any coming one counts as different, even an empty one.
    if (current.empty()) return true;
    Log(2, "Carrier Ver current is:%s  ,new coming is:%s", current.c_str(), coming.c_str());
    current = oem::UpperCase(current);
    coming = oem::UpperCase(coming);
    Log(2, "Carrier Ver comparing current-part is:%s  ,new coming-part is:%s", current.c_str(), coming.c_str());
    return current != coming;
  }
  return true;
}

// The installed modem image version from the firmware reply (or, without
// "OK" in it, from "ati8"); new_image loses as many leading segments.
void read_image_version(oem::Channel& channel, const std::string& first_reply, std::string& current,
                        std::string& new_image) {
  // A copy, because the fallback command below overwrites it with its own reply.
  std::string reply = first_reply;
  size_t first_kept = 2;
  if (oem::UpperCase(reply).find("OK") == std::string::npos) {
    // On failure current stays empty, which later keeps the export's Result at 0.
    if (!oem::Execute(channel, "ati8\r\n", reply)) {
      Log(2, "[Error]ExecuteCmd ati8 Error.");
      return;
    }
    Log(2, "[Success]ExecuteCmd ati8 Success. Response Data is: %s", reply.c_str());
    // The ati8 version is compared from its fourth segment on, so the new version must lose three
    // segments too.
    first_kept = 3;
  }
  current = oem::JoinFrom(oem::SplitSegments(oem::ExtractQuoted(reply)), first_kept);
  // Both sides have to lose the same number of leading segments, or equal versions would be
  // reported as different.
  new_image = oem::DropSegments(new_image, static_cast<int>(first_kept));
  if (first_kept == 2) {
    Log(2, "FWImage comparing str_modemVersion part is:%s , str_modemVersionNew part is:%s", current.c_str(),
        new_image.c_str());
  } else {
    Log(2, "FWImage(old) comparing str_modemVersion part is:%s, str_modemVersionNew part is:%s", current.c_str(),
        new_image.c_str());
  }
}

// The installed customer pack version: segments four and six of a version
// of six or more, else the whole quoted text.
std::string read_nvm_version(const std::string& reply) {
  // A refusal is no version: it must not count as one that was read.
  if (oem::UpperCase(reply).find("OK") == std::string::npos) return "";
  // Without a pair of quotes this is the whole reply, so even an unquoted answer gives a non-empty
  // version.
  std::string version = oem::ExtractQuoted(reply);
  const std::vector<std::string> segments = oem::SplitSegments(version);
  Log(2, "CustPack version contains %d segments", static_cast<int>(segments.size()));
  // "1.2.3.4.5.6" gives "4.6". The new NVM version is not cut in the same way: the host has to
  // pass it in this short form already.
  if (segments.size() >= 6) version = segments[3] + "." + segments[5];
  return version;
}

}  // namespace

FlashCurrentCarrierResult OEM_Check_If_FlashCurrentCarrier(const char* newModemFlsVersion,
                                                           const char* newNvmVersion) {
  // Every path that cannot read both versions returns these zeros.
  FlashCurrentCarrierResult result{0, 0, 0};
  // Taken before the channel is made and held until the return, so both queries run as one
  // exchange that no other holder of the lock can interleave with.
  oem::ExchangeLock lock;
  if (!lock.held()) return result;
  Log(2, "[Normal] Enter OEM_Check_If_FlashCurrentCarrier Function.");
  Log(2, "[Normal] newModemFlsVersion: %s", newModemFlsVersion);
  Log(2, "[Normal] newNvmVersion: %s", newNvmVersion);
  std::string new_image = newModemFlsVersion;
  const std::string new_nvm = newNvmVersion;
  std::string current_image;
  std::string current_nvm;
  {
    // The inner block ends the channel's life before the versions are compared, while the lock,
    // declared earlier, is still held.
    oem::Channel channel;
    if (channel.made()) {
      if (FAILED(channel->Open())) {
        Log(2, "[Error]OpenMbimChannel Fail.");
      } else {
        Log(2, "[Success]OpenMbimChannel Success.");
        std::string reply;
        if (!oem::Execute(channel, " AT+GTMCFWVER?\r\n", reply)) {
          Log(2, "[Error]ExecuteCmd AT+GTMCFWVER Error.");
        } else {
          Log(2, "[Success]ExecuteCmd AT+GTMCFWVER done. Response Data is: %s", reply.c_str());
          read_image_version(channel, reply, current_image, new_image);
        }
        // The buffer is emptied so that nothing of the firmware reply is left in it for the second
        // query, which runs even if the first one failed.
        reply.clear();
        if (!oem::Execute(channel, "AT+GTCUSTPACKVER?\r\n", reply)) {
          Log(2, "[Error]ExecuteCmd GTCUSTPACKVER Error.");
        } else {
          Log(2, "[Success]ExecuteCmd GTCUSTPACKVER Success. Response Data is: %s", reply.c_str());
          current_nvm = read_nvm_version(reply);
          Log(2, "CustPack comparing str_nvmVersion part is:%s  ,str_nvmVersionNew part is:%s", current_nvm.c_str(),
              new_nvm.c_str());
        }
      }
    }
  }
  // One version alone is not enough: if either could not be read, no flag is set and the host sees
  // Result 0.
  if (!current_image.empty() && !current_nvm.empty()) {
    result.Result = 1;
    // Case is ignored, and any difference asks for a flash, so an older new version sets the flag
    // just as a newer one does.
    result.FlashModemImage = oem::UpperCase(current_image) != oem::UpperCase(new_image) ? 1 : 0;
    result.FlashNVMImage = oem::UpperCase(current_nvm) != oem::UpperCase(new_nvm) ? 1 : 0;
  }
  Log(2, "[Normal] Result: %s, FlashModemImage: %s, FlashNVMImage: %s", flag_text(result.Result),
      flag_text(result.FlashModemImage), flag_text(result.FlashNVMImage));
  Log(2, "[Normal] Out OEM_Check_If_FlashCurrentCarrier Function\r\n\r\n\r\n\r\n");
  return result;
}

// Works on the two texts alone, so it needs neither the exchange lock nor a channel.
bool OEM_Check_If_UpdateCurrentPackage(const char* currentVersion, const char* newVersion) {
  return versions_differ(kComparePackage, currentVersion, newVersion);
}

// The first argument has no name and is never read, so the host may pass anything there.
bool OEM_Check_If_UpdateCurrentCarrierInPackage(const char*, const char* currentVersion, const char* newVersion) {
  return versions_differ(kCompareCarrier, currentVersion, newVersion);
}
