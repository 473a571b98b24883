// Process-wide settings of one run, set during start-up from the command
// line and read by the runs.
#pragma once

#include <string>
#include <vector>

extern bool g_b_disableDevice;
extern bool g_b_disableWindow;
extern bool g_b_disConnect;
extern bool g_b_flzOnly;  // true: the staging run; false: the update run
extern int g_gw_updateMode;  // 3 force or automatic, 1 no update
extern int g_n_exitCode;

constexpr int kUpdateModeForce = 3;
constexpr int kUpdateModeNo = 1;

// Back to the values a process starts with.
void ResetAppSettings();

// Tests every argument after the program name against the switches; flags
// match exactly, "-updatemode" by substring, later arguments win.
void ReadSwitches(const std::vector<std::string>& arguments);
