// Without Windows there is no WinUSB driver: a WinUSB port name fails to open
// and says why, instead of looking like a missing device.
#include "core/host_report.h"
#include "core/params.h"
#include "ports/comport.h"
#include "util_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_texts;
void on_host(uint8_t, uint32_t, const char* text) { g_texts.emplace_back(text); }

TEST(WinUsbPortPosixTest, WinUsbNamesFailToOpenWithAText) {
  for (const char* name : {"1", "2", "1-1.4", "/dev/bus/usb/001/004"}) {
    SCOPED_TRACE(name);
    params_reset();
    g_texts.clear();
    host_set_callback(on_host);
    const int32_t old = module_verbosity(7);
    set_module_verbosity(7, 5);
    PortRequest request;
    request.channel = 1;
    std::snprintf(request.name, sizeof(request.name), "%s", name);
    EXPECT_EQ(COMPORT_open(1, request, nullptr), nullptr);
    EXPECT_TRUE(COMPORT_flags(1).winusb);
    set_module_verbosity(7, old);
    host_set_callback(nullptr);
    bool said = false;
    for (const std::string& text : g_texts) said = said || text.find("WinUSB ports exist on Windows only") != std::string::npos;
    EXPECT_TRUE(said);
  }
}

}  // namespace
