// Turns one key and its value into the command list for that feature.
#pragma once

#include "AtContainer.h"
#include "CGnssPortSwitch.h"
#include "Report.h"

#include <memory>
#include <string>

namespace setwrights {

enum ConfigMode {
  kModeGnns = 0,
  kModeAgps = 1,
  kModeNmeaCom = 2,
  kModeCarrierId = 3,
  kModeBodySarTable = 4,
  kModeRtSarTable = 5,
  kModeSupl = 6,
  kModeSwitchLock = 8,
  kModeSarMode = 9,
  kModeOther = 10,
};

class ConfigBuilder {
 public:
  ConfigBuilder(Report& report, CGnssPortSwitch& gnss) : report_(report), gnss_(gnss) {}

  int GetConfigMode(const std::string& key);
  // The key's commands in a container, or null when it builds none.
  std::unique_ptr<AtContainer> GetConfigInterface(const std::string& key, const std::string& value);

 private:
  IGlobalTools::ILog& log() { return report_.log(); }
  void Gnss(const std::string& value, std::list<std::string>& commands);
  void NmeaCom(const std::string& value, std::list<std::string>& commands);
  void CarrierId(const std::string& value, std::list<std::string>& commands);
  void SwitchLock(const std::string& value, std::list<std::string>& commands);
  void SarMode(const std::string& value, std::list<std::string>& commands);
  // A carrier number: digits only and within an int.
  enum class CarrierNumber { valid, invalid, out_of_range };
  CarrierNumber ReadCarrier(const std::string& value, int& number);

  Report& report_;
  CGnssPortSwitch& gnss_;
};

}  // namespace setwrights
