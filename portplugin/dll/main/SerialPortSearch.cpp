/*
 * Finds a COM port number from the friendly name of a present device. find_serial_port has
 * EnumerateDevices walk the "Ports" class, gathers the non-empty port names through a callback and
 * gives the first one to com_port_number.
 */
#include "SerialPortSearch.h"

#include "EnumerateDevices.h"

#include <boost/bind/bind.hpp>
#include <boost/ref.hpp>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace portkeep {
namespace {

int collect_port_name(const platform::DeviceRecord& device, std::vector<std::string>& port_names) {
  if (!device.port_name.empty()) port_names.push_back(device.port_name);
  return 0;  // every matching port is listed
}

}  // namespace

int com_port_number(const std::string& port_name) {
  std::string upper = port_name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // compare stops at the end of a short string, so "CO" and "" are simply unequal and nothing
  // throws.
  if (upper.compare(0, 3, "COM") != 0) return -1;
  return std::atoi(upper.c_str() + 3);
}

int find_serial_port(const std::string& pattern) {
  DeviceOptions options;
  options[kOptionClassName] = "Ports";
  options[kOptionFriendlyName] = pattern;
  std::vector<std::string> port_names;
  // bind copies its arguments; boost::ref makes the callback fill this vector and not a copy.
  EnumerateDevices(options, kDigcfPresent,
                   boost::bind(&collect_port_name, boost::placeholders::_1, boost::ref(port_names)));
  if (port_names.empty()) return -1;
  return com_port_number(port_names.front());
}

}  // namespace portkeep
