// One AT exchange through the channel's real COM calls, answered by the
// stand-in Mobile Broadband server registered in this Wine prefix.
#include "tools/IGlobalTools.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string own_folder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string text(path, length);
  return text.substr(0, text.find_last_of('\\') + 1);
}

TEST(MbimOverCom, AtGetsOk) {
  HMODULE server = LoadLibraryA((own_folder() + K270_SIM_SERVER_DLL).c_str());
  ASSERT_NE(server, nullptr);
  auto register_server = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
  ASSERT_NE(register_server, nullptr);
  ASSERT_EQ(register_server(), S_OK);

  void* object = nullptr;
  ASSERT_TRUE(GetToolObject(IID_IMbimChannel, &object));
  auto* channel = static_cast<IGlobalTools::IMbimChannel*>(object);
  ASSERT_EQ(channel->Open(), S_OK);
  std::string reply;
  EXPECT_EQ(channel->ExecuteCmd("at\r\n", 4, reply, nullptr, L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}", 1), S_OK);
  EXPECT_EQ(reply, "\r\nOK\r\n");
  channel->Release();
}

}  // namespace
