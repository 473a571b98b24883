// A boot job over a real serial port: the simulated module serves a pty
// (linked as a COM port under Wine), the handler opens it through the system
// port back-end, boots at the flash file's rate, moves both sides to the
// open rate and reads the flash identity. Runs under the pty wrapper, which
// names the port.
#include "handler/sfh.h"

#include "api/engine.h"
#include "api/engine_hooks.h"
#include "boot/boot.h"
#include "comm/comm.h"
#include "core/channel_status.h"
#include "core/host_report.h"
#include "core/params.h"
#include "fls2_fixture.h"
#include "fls_access.h"
#include "protocol/prot.h"
#include "temp_folder.h"
#include "transfer/tra.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kChannel = 6;

std::vector<std::string> g_details;
void OBRN_CDECL on_host(uint8_t, uint32_t kind, const char* text) {
  if (kind == HOST_DETAIL && text != nullptr) g_details.push_back(text);
}

k270test::Bytes image(size_t size, uint8_t seed) {
  k270test::Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 17 + seed);
  return bytes;
}

TEST(HandlerOverComPort, BootsAndReadsTheFlashAtTheOpenRate) {
  const char* port = std::getenv("K270_TEST_COM_PORT");
  if (port == nullptr || port[0] == '\0') GTEST_SKIP() << "runs under the pty wrapper, which names the port";
  params_reset();
  engine_connect_hooks();
  channel_status_clear(kChannel);
  g_details.clear();
  host_set_callback(on_host);

  k270test::TempFolder folder;
  // What the boot leaves in the library's temporary folder stays here.
  const std::string temp_base = folder.path().string();
  char param_status[kStatusTextSize];
  PARAM_set(46, reinterpret_cast<intptr_t>(temp_base.c_str()), param_status);
  k270test::Fls2Image file;
  file.hardware(20, 0x4000000, 115200, 0);
  file.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0x40000000, 0x1234);
  file.toc({{0, 4, "modem_code.fls"}});
  file.injected(18, image(3000, 1));
  file.injected(19, image(20000, 2));
  file.download_data(0, 0, image(0x100, 9));
  file.sec_pack(0, 4, {{0x1000, 0x100, 0x100, 0}});
  file.end();
  const std::string path = folder / "boot.fls";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));

  char status[kChannelStatusSize];
  {
    EngineLock lock;
    ASSERT_EQ(SFH_open_comm_port(kChannel, port, port, 921600, status), kSfhAccepted) << status;
    ASSERT_EQ(SFH_boot_target(kChannel, path.c_str(), nullptr, SFH_COMPLETION_CALLBACK, status), kSfhAccepted)
        << status;
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < limit) {
    {
      EngineLock lock;
      ENGINE_pass();
      ended = SFH_record(kChannel)->state == SFH_IDLE;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EngineLock lock;
  EXPECT_TRUE(ended);
  EXPECT_EQ(SFH_get_status(kChannel, status), SFH_RESULT_OK) << status;
  EXPECT_EQ(SFH_record(kChannel)->flash_id, 0x227E0089u);
  EXPECT_NE(std::find(g_details.begin(), g_details.end(), "Baud rate set to 921600"), g_details.end());
  EXPECT_NE(std::find(g_details.begin(), g_details.end(), "Boot process finished\n"), g_details.end());
  SFH_close_comm_port(kChannel, status);
  SFH_stop_all();
  BOOT_stop_all();
  TRA_stop_all();
  PROT_stop_all();
  COMM_stop_all();
  fls_access_close_all();
  host_set_callback(nullptr);
  params_reset();
}

}  // namespace
