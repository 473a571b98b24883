// The flash flag in the installed telephony tool's settings: raised while a
// flash run owns the module so the tool keeps away, lowered on every way the
// run ends.
#pragma once

#include <string>

namespace flasher {

// "<Program Files (x86)>\Corvane\DialforgeForWindowsOS\config.ini".
std::string telephony_config_path();

class TelephonyFlag {
 public:
  // Sets isFlash to "1" when the file opens; remembers whether it did.
  void raise(const std::string& config_path);
  // Sets it back to "0", only when raise found the file; once.
  void lower();
  bool raised() const { return raised_; }

 private:
  std::string path_;
  bool raised_ = false;
};

// The run's one flag, lowered also by the watchdog when it ends the process.
TelephonyFlag& telephony_flag();

}  // namespace flasher
