/*
 * Sets one key of another program's settings file to 1 for the length of a run and back to 0.
 * raise arms the object when the file opens, and lower writes only while it is armed. One mutex
 * covers both.
 */
#include "telephony_flag.h"

#include "platform/files.h"
#include "platform/program_files.h"
#include "platform/profile_write.h"

#include <fstream>
#include <mutex>

namespace flasher {
namespace {

constexpr char kSection[] = "WwanProbeService";
constexpr char kKey[] = "isFlash";

std::mutex& flag_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::string telephony_config_path() {
  const char sep = platform::kPathSeparator;
  return platform::program_files_x86_folder() + sep + "Corvane" + sep + "DialforgeForWindowsOS" + sep + "config.ini";
}

void TelephonyFlag::raise(const std::string& config_path) {
  std::lock_guard<std::mutex> guard(flag_lock());
  std::ifstream probe(config_path, std::ios::binary);
  if (!probe) return;
  probe.close();
  path_ = config_path;
  raised_ = true;
  platform::profile_write_string(path_, kSection, kKey, "1");
}

void TelephonyFlag::lower() {
  std::lock_guard<std::mutex> guard(flag_lock());
  if (!raised_) return;
  // Cleared under the lock before the write, so a second lower, say from the watchdog, returns
  // early.
  raised_ = false;
  platform::profile_write_string(path_, kSection, kKey, "0");
}

TelephonyFlag& telephony_flag() {
  static TelephonyFlag flag;
  return flag;
}

}  // namespace flasher
