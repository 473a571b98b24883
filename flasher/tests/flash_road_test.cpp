// The main job end to end: the real DialforgeCMD in its own process, the real
// Burnkit beside it, the MbimShim stand-in, and the simulated module serving
// the flash port on a pty (below the stand-in root's dosdevices natively, in
// the Wine prefix's dosdevices under Wine, linked by the pty wrapper). Each
// row flashes images of its own into the one module: the module's flash must
// then hold every region of them (known from the image writer, not read back
// through the engine), and its transcript must show the run's requests.
#include "flasher_rig.h"
#include "module_mbim.h"
#include "program_runner.h"
#include "run_log.h"
#include "sample_image.h"


#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using flashertest::lines_of;
using flashertest::read_file;

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The module's record and flash as they are now (the wrapper's server writes
// them when the request file appears and removes it when done).
bool module_state(std::string& record, std::vector<uint8_t>& flash) {
  const std::string request = setting("K270_TEST_SIM_DUMP");
  std::ofstream(request) << "dump\n";
  for (int i = 0; i < 500; ++i) {
    if (!std::ifstream(request).good()) {
      record = read_file(setting("K270_TEST_SIM_RECORD"));
      const std::string bytes = read_file(setting("K270_TEST_SIM_FLASH"));
      flash.assign(bytes.begin(), bytes.end());
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The module's requests in order: type and payload in hexadecimal.
struct Request {
  std::string type;
  std::string payload;
};
std::vector<Request> requests_of(const std::string& record) {
  std::vector<Request> requests;
  for (const std::string& line : lines_of(record)) {
    if (line.rfind("request ", 0) != 0) continue;
    std::istringstream words(line.substr(8));
    Request request;
    words >> request.type >> request.payload;
    requests.push_back(request);
  }
  return requests;
}

std::string le32(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF,
                value >> 24);
  return text;
}

// The printed lines of the run itself, without Burnkit's callback lines.
std::vector<std::string> run_lines(const std::string& output) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(output)) {
    // Callback texts may end in a line break of their own.
    if (!line.empty() && line.rfind("Channel: ", 0) != 0) lines.push_back(line);
  }
  return lines;
}

struct RoadCase {
  const char* name;
  int erase_mode;
  bool mbim_road;  // the module starts as an MBIM device and is switched
};

const RoadCase kRoads[] = {
    {"erase_before_write_after_the_flash_mode_command", 0, true},
    {"erase_all", 1, false},
    {"erase_nothing", 2, false},
    {"erase_all_with_bad_blocks", 3, false},
};

class FlashRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (setting("K270_TEST_COM_PORT").empty()) GTEST_SKIP() << "runs under the pty wrapper with the module";
    std::filesystem::copy_file(flashertest::FlasherRig::built(DIALFORGE_PROGRAM), rig_.program_path());
    rig_.install_burnkit(BURNKIT_LIBRARY);
    std::filesystem::copy_file(flashertest::FlasherRig::built(MBIM_SHIM),
                               rig_.folder() + "MbimShim" + platform::kSharedLibrarySuffix);
    rig_.use_installed_telephony_path();
    flashertest::set_env("K270_SIM_FLASH_PORT_DELAY_MS", "1000");
#ifndef _WIN32
    // Natively the flash port's device name opens below the stand-in root.
    std::string device = std::string(sim::kFlashPortPath).substr(4);
    const std::filesystem::path links = std::filesystem::path(platform::stand_in_root()) / "dosdevices";
    std::filesystem::create_directories(links);
    std::filesystem::create_symlink(setting("K270_TEST_COM_PORT"), links / device);
#endif
  }
  void TearDown() override { sim::withdraw_module_devices(); }

  void configure(const sim::SampleImages& images) {
    std::ofstream config(rig_.folder() + "config.txt", std::ios::binary);
    config << "[modemBinaryPath]\r\nmodemBinaryPath=" << images.firmware << "\r\n";
    config << "[nvmBinaryPath]\r\nnvmBinaryPath=" << images.customisation << "\r\n";
  }

  flashertest::FlasherRig rig_;
};

TEST_F(FlashRoad, FlashesTheModuleInEveryEraseMode) {
  size_t requests_before = 0;
  uint32_t resets_before = 0;
  for (const RoadCase& road : kRoads) {
    SCOPED_TRACE(road.name);
    const std::string folder = rig_.image_path(road.name);
    std::filesystem::create_directories(folder);
    const sim::SampleImages images = sim::write_sample_images(folder, static_cast<uint8_t>(10 + road.erase_mode));
    configure(images);
    rig_.write_telephony_config("0");
    sim::withdraw_module_devices();
    if (road.mbim_road) {
      ASSERT_TRUE(sim::publish_mbim_device());
    } else {
      ASSERT_TRUE(sim::publish_flash_port("COM7"));
    }

    // The telephony tool's flag, watched while the run goes on.
    std::atomic<bool> running{true};
    std::atomic<bool> flag_raised{false};
    std::thread watcher([&] {
      while (running) {
        if (read_file(rig_.telephony_path()).find("isFlash=1") != std::string::npos) flag_raised = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    const flashertest::ProgramResult result = flashertest::run_program(
        rig_.program_path(), {"flash", std::to_string(road.erase_mode)}, rig_.image_path(""), 120000);
    running = false;
    watcher.join();

    ASSERT_TRUE(result.ended) << result.output;
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_TRUE(flag_raised);
    EXPECT_EQ(read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");

    const std::string program_folder = flasher::program_folder(rig_.program_path());
    const std::string dll =
        program_folder + "Burnkit" + platform::kPathSeparator + "Burnkit" + platform::kSharedLibrarySuffix;
    std::vector<std::string> golden = {program_folder, "START: version 7.5.22"};
    if (road.mbim_road) {
      golden.insert(golden.end(), {"PROGRESS: MBIM device available", "PROGRESS: Sending MBIM FW Update command...",
                                   "PROGRESS: MBIM FW Update command sent successful",
                                   "PROGRESS: Wait 5s for flash port enumation"});
    }
    golden.insert(golden.end(), {"PROGRESS: Flash port available",
                                 "PROGRESS: download_dll path: " + dll,
                                 "PROGRESS: Erase mode " + std::to_string(road.erase_mode),
                                 "PROGRESS: Technology(0): 1",
                                 "PROGRESS: Memory Class(0): 2",
                                 "PROGRESS: Memory Class(1): 4",
                                 "PROGRESS: custout.fls exist",
                                 "PROGRESS: cust fls Technology(1): 1",
                                 "PROGRESS: cust fls Memory Class(0): 5",
                                 std::string("PROGRESS: Flash port: ") + sim::kFlashPortPath,
                                 "SUCCESS: Flash modem successful."});
    EXPECT_EQ(run_lines(result.output), golden) << result.output;
    // Burnkit reported no error on the way.
    EXPECT_EQ(result.output.find("Status: 1,"), std::string::npos) << result.output;

    std::string record;
    std::vector<uint8_t> flash;
    ASSERT_TRUE(module_state(record, flash)) << "the module did not write its state";
    EXPECT_EQ(sim::flash_mismatch(flash, images.regions), "");
    const std::vector<Request> all = requests_of(record);
    ASSERT_GE(all.size(), requests_before);
    const std::vector<Request> run(all.begin() + static_cast<std::ptrdiff_t>(requests_before), all.end());
    requests_before = all.size();

    // Regions in priority order: boot core, code, customisation.
    std::vector<std::string> addresses;
    for (const Request& request : run) {
      if (request.type == "0802") addresses.push_back(request.payload.substr(0, 8));
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{le32(0x00000), le32(0x20000), le32(0x40000), le32(0x80000)}));
    // Erases as the mode asks: every region before it is written (from its
    // start to start + length - 2) in modes 0 and 2; in modes 1 and 3 the
    // whole flash once before the first image (bad blocks included in mode 3),
    // through the out-of-session erase when the loader offers it, and no
    // region erase after it. Mode 2 is agreed with the loader, which offers
    // it, in the protocol configuration (capability byte 10, at 44 + 10 of
    // the record).
    std::vector<std::string> region_erases;
    std::vector<std::string> erase_alls;
    for (const Request& request : run) {
      if (request.type == "0805") {
        const std::string range = request.payload.substr(0, 16);
        if (range.substr(8) == le32(0xFFFFFFFFu) || range.substr(8) == le32(0xFFFFFFFEu)) {
          erase_alls.push_back(range.substr(8));
        } else {
          region_erases.push_back(range);
        }
      }
      if (request.type == "080C" && request.payload.substr(0, 16) == le32(3) + le32(8)) {
        erase_alls.push_back(request.payload.substr(16, 8));
      }
    }
    std::vector<std::string> expected_region_erases;
    std::vector<std::string> expected_erase_alls;
    if (road.erase_mode == 1 || road.erase_mode == 3) {
      expected_erase_alls.push_back(le32(road.erase_mode == 3 ? 0xFFFFFFFEu : 0xFFFFFFFFu));
    } else {
      for (const sim::ExpectedRegion& region : images.regions) {
        const uint32_t end = region.address + static_cast<uint32_t>(region.bytes.size()) - 2;
        expected_region_erases.push_back(le32(region.address) + le32(end));
      }
    }
    EXPECT_EQ(region_erases, expected_region_erases);
    EXPECT_EQ(erase_alls, expected_erase_alls);
    for (const Request& request : run) {
      if (request.type == "0086") {
        ASSERT_GE(request.payload.size(), 110u);
        EXPECT_EQ(request.payload.substr(108, 2), road.erase_mode == 2 ? "01" : "00");
      }
    }
    // The out-of-session command (4, 6) right after the customisation item.
    size_t last_write = 0;
    for (size_t i = 0; i < run.size(); ++i) {
      if (run[i].type == "0804" || run[i].type == "080F" || run[i].type == "0205") last_write = i;
    }
    ASSERT_LT(last_write + 1, run.size());
    EXPECT_EQ(run[last_write + 1].type, "080C");
    EXPECT_EQ(run[last_write + 1].payload.substr(0, 16), le32(4) + le32(6));
    // Then the reset.
    EXPECT_EQ(run.back().type, "0208");
    uint32_t resets = 0;
    std::istringstream(record.substr(record.find("resets ") + 7)) >> resets;
    EXPECT_EQ(resets, resets_before + 1);
    resets_before = resets;
  }
}

// Run with a module whose port vanishes during the EBL (the wrapper says at
// which byte: while the engine sends, or while it waits for an answer):
// Burnkit reports the port error at once, and the run ends on it, started
// from a folder that is not the program's. Either the watchdog sees the
// error first, or the boot fails on it before the watchdog's next look;
// never does the boot wait out its own time-out.
TEST_F(FlashRoad, PortVanishingMidTransferEndsTheRunOnThePortError) {
  const std::string folder = rig_.image_path("images");
  std::filesystem::create_directories(folder);
  configure(sim::write_sample_images(folder, 7));
  rig_.write_telephony_config("0");
  sim::withdraw_module_devices();
  ASSERT_TRUE(sim::publish_flash_port("COM7"));

  const auto start = std::chrono::steady_clock::now();
  const flashertest::ProgramResult result =
      flashertest::run_program(rig_.program_path(), {"flash", "0"}, rig_.image_path(""), 60000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  ASSERT_TRUE(result.ended) << result.output;
  EXPECT_NE(result.exit_code, 0) << result.output;
  const std::vector<std::string> lines = run_lines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(result.output.find("Comport error "), std::string::npos) << "no port error from Burnkit";
  if (lines.back() != "ERROR: Comport error.") {
    EXPECT_EQ(lines.back(), "ERROR: Flash modem failed.") << result.output;
    EXPECT_NE(result.output.find("ERROR: Boot Target failed due to WIN32 Comport error "), std::string::npos)
        << result.output;
  }
  EXPECT_EQ(result.output.find("SUCCESS"), std::string::npos);
  // Well before the boot's own time-out (20 s) would have ended it.
  EXPECT_LT(seconds, 10.0) << result.output;
  EXPECT_EQ(read_file(rig_.telephony_path()), "[WwanProbeService]\r\nisFlash=0\r\n");
}

// No module behind the flash port that the search found: Burnkit forgives
// the open of a USB boot port and leaves its success text in the status,
// while its callback reports why the port failed; the run's line names that.
TEST(FlashRoadWithoutModule, OpenFailureNamesTheReportedError) {
  flashertest::FlasherRig rig;
  std::filesystem::copy_file(flashertest::FlasherRig::built(DIALFORGE_PROGRAM), rig.program_path());
  rig.install_burnkit(BURNKIT_LIBRARY);
  const std::string folder = rig.image_path("images");
  std::filesystem::create_directories(folder);
  const sim::SampleImages images = sim::write_sample_images(folder, 3);
  std::ofstream(rig.folder() + "config.txt", std::ios::binary)
      << "[modemBinaryPath]\r\nmodemBinaryPath=" << images.firmware << "\r\n";
  rig.write_telephony_config("0");
  sim::withdraw_module_devices();
  ASSERT_TRUE(sim::publish_flash_port("COM7"));

  const flashertest::ProgramResult result =
      flashertest::run_program(rig.program_path(), {"flash", "0"}, rig.image_path(""), 60000);
  sim::withdraw_module_devices();

  ASSERT_TRUE(result.ended) << result.output;
  EXPECT_NE(result.exit_code, 0);
  const std::string report_head = "Channel: 1, Status: 1, StatusText: ";
  const size_t report = result.output.find(report_head);
  ASSERT_NE(report, std::string::npos) << "Burnkit reported no error: " << result.output;
  std::string reported = result.output.substr(report + report_head.size());
  reported = reported.substr(0, reported.find('\n'));
  ASSERT_FALSE(reported.empty());
  const std::vector<std::string> lines = run_lines(result.output);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "ERROR: Open Comm Port failed due to " + reported) << result.output;
  EXPECT_EQ(lines.back(), "ERROR: Flash modem failed.");
}

}  // namespace
