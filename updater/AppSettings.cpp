/*
 * Keeps the switches of one run as plain globals, which start with the same values
 * ResetAppSettings puts back. ReadSwitches changes only what an argument names, so values from an
 * earlier call stay unless they are reset first.
 */
#include "AppSettings.h"

bool g_b_disableDevice = false;
bool g_b_disableWindow = false;
bool g_b_disConnect = false;
bool g_b_flzOnly = true;
int g_gw_updateMode = kUpdateModeForce;
int g_n_exitCode = 0;

void ResetAppSettings() {
  g_b_disableDevice = false;
  g_b_disableWindow = false;
  g_b_disConnect = false;
  g_b_flzOnly = true;
  g_gw_updateMode = kUpdateModeForce;
  g_n_exitCode = 0;
}

void ReadSwitches(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "-disabledevice") g_b_disableDevice = true;
    if (argument == "-disablewindow") g_b_disableWindow = true;
    if (argument == "-disconnect") g_b_disConnect = true;
    if (argument == "-disableflzonly") g_b_flzOnly = false;
    // A substring test, so "-updatemode=none" also matches "=no" and gives 1; a value matching
    // none of the three leaves the mode as it was.
    if (argument.find("-updatemode") == std::string::npos) continue;
    if (argument.find("=force") != std::string::npos) {
      g_gw_updateMode = kUpdateModeForce;
    } else if (argument.find("=no") != std::string::npos) {
      g_gw_updateMode = kUpdateModeNo;
    } else if (argument.find("=auto") != std::string::npos) {
      g_gw_updateMode = kUpdateModeForce;
    }
  }
}
