// The driver-install and flasher road in-process: a stand-in root with the
// Windows folder's INF folder, a log in the test's folder, the headless
// dialog and its road window (posts handled by the road), the process ends
// it asks for recorded, and an installer that records its calls and plays
// a planned result.
#pragma once

#include "CAppLog.h"
#include "CFlasherRoad.h"
#include "HeadlessRoadWindow.h"
#include "HeadlessView.h"
#include "device_plant.h"
#include "platform/clock.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"
#include "tree_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

namespace road_test {

// Waits of seconds are skipped; shorter pauses (before a reply is read, a
// channel's event polls) run in real time, so a peer can answer.
class SkippingClock final : public platform::Clock {
 public:
  SkippingClock() { previous_ = platform::set_clock(this); }
  ~SkippingClock() override { platform::set_clock(previous_); }
  SkippingClock(const SkippingClock&) = delete;
  SkippingClock& operator=(const SkippingClock&) = delete;
  uint32_t tick_ms() override { return static_cast<uint32_t>(now_ms()); }
  uint64_t now_ms() override { return now_.load(); }
  void sleep_ms(uint32_t milliseconds) override {
    if (milliseconds < 1000) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    now_ += milliseconds;
  }

 private:
  std::atomic<uint64_t> now_{1000};
  platform::Clock* previous_ = nullptr;
};

using k270test::ReadFile;

// The INF an installed flash driver leaves; class and manufacturer vary by test.
inline std::string DriverInf(const std::string& klass = "USB", const std::string& manufacturer = "ZMT_FLASH") {
  return "; the flash driver\r\n[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=" + klass +
         "\r\nProvider=%Mfg%\r\nDriverVer=06/21/2024,2.1.0.7 ; build\r\n\r\n[Manufacturer]\r\n%Mfg%=" + manufacturer +
         ",NTamd64\r\n\r\n[Strings]\r\nMfg=\"Zoltary\"\r\n";
}

// A module's AT port as the device listing shows it in its normal mode.
inline k270test::PlantedDevice PcUiPort(int number) {
  k270test::PlantedDevice device;
  device.enumerator = "USB";
  device.device = "VID_03F0&PID_0C51&MI_02";
  device.instance = "6&2A3B4C5D&0&0002";
  device.hardware_ids = {"USB\\VID_03F0&PID_0C51&REV_0100&MI_02"};
  device.friendly_name = "K270 PC UI Interface (COM" + std::to_string(number) + ")";
  device.service = "usbser";
  device.port_name = "COM" + std::to_string(number);
  return device;
}

struct InstallerCall {
  std::filesystem::path program;
  std::wstring parameters;
  std::filesystem::path folder;
};

class RoadRig {
 public:
  RoadRig() {
    platform::set_stand_in_root(root_.path().string());
    std::filesystem::create_directories(inf_folder());
    log_.SetPath((root_.path() / "K270_Firmhand.log").string());
    log_.Open(true);
    window_.SetHandler([this](unsigned message, uintptr_t wparam, intptr_t lparam) {
      road_.OnMessage(message, wparam, lparam);
    });
  }
  ~RoadRig() {
    window_.WaitForIdle();
    window_.SetHandler(nullptr);
    platform::set_stand_in_root("");
  }

  std::filesystem::path inf_folder() const { return root_.path() / "windows" / "inf"; }
  std::filesystem::path work_folder() const { return root_.path() / "temp" / "ghtDrivertemp"; }
  std::filesystem::path package_folder() const { return root_.path() / "Program Files (x86)" / "Zoltary" / "Sparkport Driver"; }

  std::string log_text() const { return ReadFile(root_.path() / "K270_Firmhand.log"); }
  bool logged(const std::string& line) const { return log_text().find(line) != std::string::npos; }
  size_t log_count(const std::string& line) const {
    const std::string text = log_text();
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return count;
  }
  std::vector<int> ends() {
    std::lock_guard<std::mutex> guard(lock_);
    return ends_;
  }
  // Real time, bounded: for a road thread a message started.
  bool wait_for_ends(size_t count) {
    for (int i = 0; i < 500; ++i) {
      if (ends().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::vector<InstallerCall> installer_calls() {
    std::lock_guard<std::mutex> guard(lock_);
    return installer_calls_;
  }
  // Updates of both the dialog and its road window, once the posts are handled.
  std::vector<std::string> window_updates() {
    window_.WaitForIdle();
    return window_.updates();
  }
  std::vector<std::string> view_updates() {
    window_.WaitForIdle();
    return view_.updates();
  }

  // What the installer does when started; null: it cannot start.
  std::function<platform::ShellRun(const InstallerCall&)> installer_ = [](const InstallerCall&) {
    platform::ShellRun run;
    run.started = true;
    run.exit_code = kInstallerSuccess;
    return run;
  };

  // Through the system's shell instead of installer_ (Windows tests).
  bool real_installer_ = false;
  k270test::TempFolder root_;
  CAppLog log_;
  HeadlessView view_;
  HeadlessRoadWindow window_;
  std::string package_version_ = "18500.5001.00.01.27.16";
  std::mutex lock_;
  std::vector<int> ends_;
  std::vector<InstallerCall> installer_calls_;
  CFlasherRoad road_{RoadContext{
      log_, view_, window_, ToolChannel, [this] { return work_folder(); }, [this] { return package_version_; },
      [this](int code) {
        std::lock_guard<std::mutex> guard(lock_);
        ends_.push_back(code);
      },
      package_folder(),
      [this](const std::filesystem::path& program, const std::wstring& parameters,
             const std::filesystem::path& folder) {
        const InstallerCall call{program, parameters, folder};
        {
          std::lock_guard<std::mutex> guard(lock_);
          installer_calls_.push_back(call);
        }
        return real_installer_ ? platform::shell_run_and_wait(program, parameters, folder) : installer_(call);
      }}};
};

}  // namespace road_test
