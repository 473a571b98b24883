// DialforgeCMD: switches the module to flash mode and flashes it in one run.
#include "flash_run.h"
#include "telephony_flag.h"

#include "platform/process.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  flasher::RunSetup setup;
  setup.program_path = platform::module_file_name();
  setup.telephony_config = flasher::telephony_config_path();
  return flasher::run_flasher(std::vector<std::string>(argv + 1, argv + argc), setup);
}
