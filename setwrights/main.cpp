// Setwrights: applies module settings (SAR, GNSS, NMEA, carrier, SUPL) given
// as key=value arguments and configuration files, by AT commands.
#include "SetwrightsRun.h"

#include "platform/process.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const int code = setwrights::RunSetwrights(arguments, platform::module_file_name(), std::cerr);
  std::cerr.flush();
  return code;
}
