// ZoltSrvM: installs, removes and stops a service, ends its program's process
// and sets its firewall rules.
#include "Actions.h"

#include "platform/process.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const int code = servicetool::run_command_line(arguments, platform::module_file_name(), std::cout);
  std::cout.flush();
  return code;
}
