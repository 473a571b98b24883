// Watching the flasher's output for the lines that move the road on. Output
// comes in pieces of any size; a line is looked at as it grows, so a trigger
// split across two pieces is still seen and a line the flasher has not ended
// (it waits on the module) is seen at once; each trigger counts once per line.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

enum class FlasherTrigger {
  reboot,        // "Please reboot your phone device"
  synchronized,  // "Device synchronized"
  downloading,   // "Downloading files (1)"
  success,       // "Success"
  finished,      // "Total time was"
  failed,        // "failed"
};

const char* TriggerText(FlasherTrigger trigger);

class FlasherOutputWatcher {
 public:
  // The triggers of the lines that this piece completes or extends, the
  // unfinished last line as far as it goes included.
  std::vector<FlasherTrigger> Feed(const char* data, size_t size);

 private:
  void Scan(std::vector<FlasherTrigger>& out);

  std::string line_;
  std::set<FlasherTrigger> seen_in_line_;
};
