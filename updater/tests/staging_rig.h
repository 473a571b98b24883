// One Firmhand run in-process against the simulated module: the stand-in
// root (registry, devices, system folder, known folders), the module with
// its security family behind the Mobile Broadband stand-in, a recording
// sc.exe, a log in the test's folder and the suite clock faked.
#pragma once

#include "AppSettings.h"
#include "CAppLog.h"
#include "CFlintpressMFCDlg.h"
#include "HeadlessView.h"
#include "ProgramResources.h"
#include "SecuritySettings.h"
#include "clock_ticker.h"
#include "device_plant.h"
#include "fake_clock.h"
#include "platform/registry.h"
#include "platform/stand_in_root.h"
#include "sim/AtModule.h"
#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace firmhand_test {

// The code the module of a test accepts; never the product's.
constexpr const char* kTestAccessCode = "0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88";

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file that does not exist reads as empty text and so gives no lines, which is how a test sees
// that sc.exe was never started. A last line without a line feed still counts.
inline std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(read_file(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string resource(int id, const char* type) {
  std::string bytes;
  FindProgramResource(id, type, bytes);
  return bytes;
}

// The hardware ID repeats enumerator and device, so a change to one of them belongs in both
// places.
inline k270test::PlantedDevice module_device() {
  k270test::PlantedDevice device;
  device.enumerator = "PCI";
  device.device = "VEN_8086&DEV_7360&SUBSYS_72708086&REV_01";
  device.instance = "4&5A6B7C8D&0&00E0";
  device.class_guid = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
  device.hardware_ids = {"PCI\\VEN_8086&DEV_7360&SUBSYS_72708086&REV_01"};
  device.friendly_name = "K270 LTE Modem";
  return device;
}

class StagingRig {
 public:
  StagingRig() {
    platform::set_stand_in_root(root_.path().string());
    // Clears switch values left by an earlier test in the same process.
    ResetAppSettings();
    sim::install_families(module_);
    sim::install_mbn_server(&module_);
    // The module gets the same code and tags that the dialog is given through security_, so
    // verification succeeds by default; a test that wants a refusal overwrites sec.code
    // afterwards.
    module_.set_setting("sec.code", kTestAccessCode);
    module_.set_setting("sec.tag.plain", security_.plain_tag);
    module_.set_setting("sec.tag.secure", security_.secure_tag);
    module_.set_setting("sec.tags", "plain");
    // sc.exe records each argument line it is started with.
    // The folders every Windows system has.
    std::filesystem::create_directories(root_.path() / "ProgramData");
    std::filesystem::create_directories(root_.path() / "windows");
    std::filesystem::create_directories(root_.path() / "system32");
    const std::string sc = root_ / "system32/sc.exe";
    // Only the first argument is recorded, so a line such as "stop ZoltarySwitchService" shows
    // that the whole command line arrived as one argument. The unnamed stream closes the script at
    // the end of this statement, before it can be run.
    std::ofstream(sc) << "#!/bin/sh\necho \"$1\" >> '" << (root_ / "sc-calls.txt") << "'\n";
    chmod(sc.c_str(), 0755);
    log_.SetPath(root_ / "K270_Firmhand.log");
    log_.Open(true);
  }
  ~StagingRig() {
    // The server was given a pointer to module_, so it is detached while that member still exists.
    sim::install_mbn_server(nullptr);
    platform::set_stand_in_root("");
  }

  // The assertion returns from this helper only; the calling test goes on after a failed plant.
  void plant_module() {
    ASSERT_TRUE(plant_.plant_device(module_device()));
  }

  InitOutcome run() {
    k270test::ClockTicker ticker(clock_);
    CFlintpressMFCDlg dialog(DialogContext{log_, view_, ToolChannel, resources_, security_,
                                           [this] { ++watchdogs_started_; }, root_.path().string(),
                                           &paths_});
    const InitOutcome outcome = dialog.OnInitDialog();
    // Copied out because the dialog ends with this call, while tests look at the rig afterwards.
    hardware_kind_ = dialog.m_nHardwareKind;
    return outcome;
  }

  struct UpdateRunEnd {
    InitOutcome outcome;
    int exit_code = 0;     // the process's, once the dialog closed
    int progress_steps = 0;
    // Starts true, so a false seen by a test was read from the dialog.
    bool downloading = true;
  };

  // An update run: the dialog stays open until the run closes it; the
  // dialog's end waits for the update thread.
  UpdateRunEnd update_run() {
    // Selects the update instead of staging; it stays false until the settings are reset, which
    // the next rig's constructor does.
    g_b_flzOnly = false;
    UpdateRunEnd end;
    {
      k270test::ClockTicker ticker(clock_);
      CFlintpressMFCDlg dialog(DialogContext{log_, view_, ToolChannel, resources_, security_,
                                             [this] { ++watchdogs_started_; }, root_.path().string(), &paths_});
      end.outcome = dialog.OnInitDialog();
      // A run that already failed in OnInitDialog reports its end through the outcome, so there is
      // no close to wait for.
      if (!end.outcome.end_process) view_.WaitForClose();
      hardware_kind_ = dialog.m_nHardwareKind;
      end.progress_steps = dialog.m_nProgressStep;
      end.downloading = dialog.m_bDownloading;
    }
    // Read after the block above has destroyed the dialog, and with it waited for the update
    // thread, so the thread's final exit code is in place.
    end.exit_code = end.outcome.end_process ? end.outcome.exit_code : g_n_exitCode;
    return end;
  }

  std::string database() const { return root_ / "ProgramData/Corvane/MBIM Workbench/FirmwareDatabase"; }
  std::string preinstalled() const { return root_ / "ProgramData/Corvane/MBIM Workbench/FirmwareDatabase/PreInstalled"; }
  std::string staging() const { return root_ / "windows/Firmware/Corvane"; }
  std::vector<std::string> sc_calls() const { return read_lines(root_ / "sc-calls.txt"); }
  std::string log_text() const { return read_file(root_ / "K270_Firmhand.log"); }
  // The security commands the module saw, in order.
  std::vector<std::string> security_commands() const {
    std::vector<std::string> commands;
    for (const std::string& command : module_.commands()) {
      if (command.rfind("at@sec:", 0) == 0) commands.push_back(command);
    }
    return commands;
  }
  size_t at_commands() const {
    size_t count = 0;
    // Adds one for each bare "at" probe; longer commands that merely begin with "at" do not count.
    for (const std::string& command : module_.commands()) count += command == "at\r\n";
    return count;
  }

  // Declared first because paths_ is built from it; being destroyed last, the folder also outlives
  // the log and the dialog's paths.
  k270test::TempFolder root_;
  CFirmwarePaths paths_{root_.path() / "ProgramData/Corvane/MBIM Workbench/FirmwareDatabase",
                        root_.path() / "temp/zoltaryziptmp"};
  k270test::FakeClock clock_;
  sim::AtModule module_;
  k270test::DevicePlant plant_;
  CAppLog log_;
  HeadlessView view_;
  SecuritySettings security_{kTestAccessCode, "{7,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19}",
                             "{9,8,7,6,5,4,3,2,1,0,9,8,7,6,5,4,3,2,1,0}"};
  // Tests replace this before a run to make a resource missing or empty.
  ResourceSource resources_ = FindProgramResource;
  int watchdogs_started_ = 0;
  int hardware_kind_ = 0;
};

}  // namespace firmhand_test
