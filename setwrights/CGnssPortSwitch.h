// Switches the module's GNSS port on or off through the registry value
// "Enabled" below the module's PCI device key.
#pragma once

#include "platform/registry.h"
#include "tools/IGlobalTools.h"

#include <string>

namespace setwrights {

class CGnssPortSwitch {
 public:
  // Holds a reference on log for its lifetime.
  explicit CGnssPortSwitch(IGlobalTools::ILog& log);
  ~CGnssPortSwitch();
  CGnssPortSwitch(const CGnssPortSwitch&) = delete;
  CGnssPortSwitch& operator=(const CGnssPortSwitch&) = delete;

  // 0 when the value was written, -1 otherwise.
  int SetGNSSPortEnable(bool enable);

 private:
  // The key that has the "GNSS" sub-key, below the first module device that
  // has one; not open when there is none.
  platform::RegistryKey findReg();
  // Depth first below parent\path: the first key with a sub-key named
  // exactly "GNSS".
  platform::RegistryKey QueryKey(const platform::RegistryKey* parent, const std::string& path);
  bool write_reg(const platform::RegistryKey& found, bool enable);

  IGlobalTools::ILog& log_;
};

}  // namespace setwrights
