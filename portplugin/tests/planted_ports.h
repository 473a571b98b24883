// Port devices planted for the serial port search, the same on both builds.
// Under Wine other test programs plant devices in the same registry at the
// same time: these have a device id and names of their own, and an
// enumerator of their own, because the device listing walks the registry by
// index and a device removed under "USB" by another program meanwhile would
// shift ours past the walk.
#pragma once

#include "device_plant.h"

#include <string>
#include <vector>

namespace portkeeptest {

inline k270test::PlantedDevice port_device(const std::string& instance, const std::string& friendly_name,
                                           const std::string& port_name) {
  k270test::PlantedDevice device;
  device.enumerator = "ZOLTBUS";
  device.device = "VID_1E2D&PID_0270";
  device.instance = instance;
  device.hardware_ids = {"USB\\VID_1E2D&PID_0270&REV_0100", "USB\\VID_1E2D&PID_0270"};
  device.friendly_name = friendly_name;
  device.service = "usbser";
  device.port_name = port_name;
  return device;
}

struct SearchCase {
  const char* name;
  std::vector<k270test::PlantedDevice> devices;  // listed in this (sorted key) order
  const char* pattern;
  int port;
};

// Listing order is the order of the instance keys, so instances are numbered.
inline std::vector<SearchCase> search_cases() {
  return {
      {"search anywhere in the name", {port_device("5&AA&0&1", "Zolt USB Modem Port (COM7)", "COM7")}, "Modem Port", 7},
      {"case counts", {port_device("5&AA&0&1", "Zolt USB Modem Port (COM7)", "COM7")}, "modem port", -1},
      {"two digits", {port_device("5&AA&0&1", "Zolt K270 AT Port (COM12)", "COM12")}, "Zolt K270 AT", 12},
      {"printer port", {port_device("5&AA&0&1", "Zolt K270 Printer (LPT1)", "LPT1")}, "Zolt K270 Printer", -1},
      {"first match wins",
       {port_device("5&AA&0&1", "Zolt K270 AT Port (COM3)", "COM3"),
        port_device("5&AA&0&2", "Zolt K270 AT Port (COM4)", "COM4")},
       "Zolt K270 AT",
       3},
      {"a first match without a port name is passed over",
       {port_device("5&AA&0&1", "Zolt K270 AT Port", ""), port_device("5&AA&0&2", "Zolt K270 AT Port (COM4)", "COM4")},
       "Zolt K270 AT",
       4},
      {"lower-case port name", {port_device("5&AA&0&1", "Zolt K270 Diag (com9)", "com9")}, "Zolt K270 Diag", 9},
      {"COM alone", {port_device("5&AA&0&1", "Zolt K270 Odd Port", "COM")}, "Zolt K270 Odd", 0},
      {"regular expression", {port_device("5&AA&0&1", "Zolt K270 AT Port (COM21)", "COM21")}, "^Zolt K2\\d0 AT", 21},
      {"invalid expression matches nothing", {port_device("5&AA&0&1", "Zolt K270 (COM5)", "COM5")}, "Zolt K270 (",
       -1},
      {"no matching device", {port_device("5&AA&0&1", "Zolt K270 AT Port (COM5)", "COM5")}, "Zolt Nowhere", -1},
  };
}

}  // namespace portkeeptest
