// A program folder for flasher runs: the fake Burnkit in its place, config.txt,
// the fake's table of contents and record file, a planted flash port and the
// telephony tool's settings file, all below one temporary folder.
#pragma once

#include "flash_run.h"
#include "telephony_flag.h"

#include "device_plant.h"
#include "program_run.h"
#include "temp_folder.h"

#include "platform/files.h"
#include "platform/library_loading.h"
#include "platform/stand_in_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace flashertest {

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    unsetenv(name);
  } else {
    setenv(name, value.c_str(), 1);
  }
#endif
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

constexpr const char* kComPortClass = "{86E0D1E0-8089-11D0-9CE4-08003E301F73}";
constexpr const char* kUsbDeviceClass = "{A5DCBF10-6530-11D2-901F-00C04FB951ED}";
constexpr const char* kFlashPortPath =
    "\\\\?\\usb#vid_8087&pid_0acc&mi_00#6&2a1b3c4d&0&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";

// One memory-class list per image: file 0 first.
struct Image {
  std::string name;
  uint32_t technology;
  std::vector<uint32_t> classes;
};

class FlasherRig {
 public:
  FlasherRig() {
    platform::set_stand_in_root(root_.path().string());
    std::filesystem::create_directories(folder() + "Burnkit");
    std::filesystem::create_directories(root_.path() / "tool");
    set_env("K270_FAKE_BURNKIT_RECORD", record_path());
    set_env("K270_FAKE_BURNKIT_TOC", root_ / "toc.txt");
    set_env("K270_FAKE_BURNKIT_FAIL", "");
    set_env("K270_FAKE_BURNKIT_PORT_ERROR", "");
    set_env("K270_FAKE_BURNKIT_HANG_MS", "");
    set_env("K270_FAKE_BURNKIT_TELEPHONY", telephony_);
    // The MbimShim stand-in finds the device listing through the environment.
    set_env("K270_ROOT", root_.path().string());
    set_env("K270_SIM_MBIM_RECORD", mbim_record_path());
    set_env("K270_SIM_MBIM_FAULT", "");
    set_env("K270_SIM_FLASH_PORT_DELAY_MS", "0");
    // What the programs leave in the system's temporary folder stays here.
    const char* tmpdir = std::getenv("TMPDIR");
    old_tmpdir_ = tmpdir != nullptr ? tmpdir : "";
    std::filesystem::create_directories(root_.path() / "tmp");
    set_env("TMPDIR", (root_.path() / "tmp").string());
  }
  ~FlasherRig() {
    set_env("TMPDIR", old_tmpdir_);
    if (installed_telephony_) std::remove(telephony_.c_str());
    plant_.clear();
    platform::set_stand_in_root("");
    set_env("K270_ROOT", "");
  }

  // The program folder, with its separator.
  std::string folder() const { return root_ / "app" + platform::kPathSeparator; }
  std::string program_path() const {
#ifdef _WIN32
    return folder() + "DialforgeCMD.exe";
#else
    return folder() + "DialforgeCMD";
#endif
  }
  std::string record_path() const { return root_ / "record.txt"; }
  std::string mbim_record_path() const { return root_ / "mbim.txt"; }
  std::string telephony_path() const { return telephony_; }
  // The telephony tool's settings where the program itself looks for them
  // (below the stand-in root natively, in the Wine prefix's C: drive).
  void use_installed_telephony_path() {
    telephony_ = flasher::telephony_config_path();
    std::filesystem::create_directories(std::filesystem::path(telephony_).parent_path());
    installed_telephony_ = true;
    set_env("K270_FAKE_BURNKIT_TELEPHONY", telephony_);
  }
  std::string image_path(const std::string& name) const { return root_ / name; }
  std::string log_path() const { return folder() + "DialforgeCMDlog.txt"; }

  // A file the build made, by its path as the build gives it.
  static std::string built(const std::string& path) {
#ifdef _WIN32
    return k270test::windows_path(path);
#else
    return path;
#endif
  }

  void install_burnkit(const std::string& built_library) {
    std::filesystem::copy_file(built(built_library),
                               folder() + "Burnkit" + platform::kPathSeparator + "Burnkit" +
                                   platform::kSharedLibrarySuffix,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // config.txt naming the firmware image and, when given, the customisation
  // image; images listed in the fake's table of contents and made as files.
  void configure(const Image& firmware, const Image* customisation = nullptr) {
    std::ofstream toc(root_ / "toc.txt", std::ios::binary);
    std::ofstream config(folder() + "config.txt", std::ios::binary);
    config << "[modemBinaryPath]\r\nmodemBinaryPath=" << image_path(firmware.name) << "\r\n";
    config << "[nvmBinaryPath]\r\nnvmBinaryPath=" << (customisation ? image_path(customisation->name) : "") << "\r\n";
    for (const Image* image : {&firmware, customisation}) {
      if (image == nullptr) continue;
      std::ofstream(image_path(image->name), std::ios::binary) << "image";
      toc << image_path(image->name) << "\t" << image->technology << "\t";
      for (uint32_t memory_class : image->classes) toc << memory_class << " ";
      toc << "\n";
    }
  }

  bool plant_flash_port(const std::string& instance = "6&2a1b3c4d&0&0000",
                        const std::string& path = kFlashPortPath) {
    k270test::PlantedDevice device;
    device.device = "VID_8087&PID_0ACC&MI_00";
    device.instance = instance;
    device.port_name = "COM7";
    return plant_.plant_class(k270test::kPortsClassGuid, "Ports") && plant_.plant_device(device) &&
           plant_.plant_interface(kComPortClass, device, path);
  }

  void write_telephony_config(const std::string& value) {
    std::ofstream(telephony_path(), std::ios::binary) << "[WwanProbeService]\r\nisFlash=" << value << "\r\n";
  }

  std::vector<std::string> record() const { return lines_of(read_file(record_path())); }

 private:
  k270test::TempFolder root_;
  std::string old_tmpdir_;
  std::string telephony_ = root_ / "tool" + platform::kPathSeparator + "config.ini";
  bool installed_telephony_ = false;
  k270test::DevicePlant plant_;
};

struct RunResult {
  int exit_code = 0;
  std::string output;
};

// One run in this process, with what it printed.
inline RunResult run_in_process(const FlasherRig& rig, const std::vector<std::string>& words,
                                std::function<void()> on_port_error) {
  flasher::RunSetup setup;
  setup.program_path = rig.program_path();
  setup.telephony_config = rig.telephony_path();
  setup.on_port_error = std::move(on_port_error);
  ::testing::internal::CaptureStdout();
  RunResult result;
  result.exit_code = flasher::run_flasher(words, setup);
  result.output = ::testing::internal::GetCapturedStdout();
  return result;
}

}  // namespace flashertest
