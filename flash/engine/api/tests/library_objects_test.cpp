// What a started library shows outside its exports' answers: the named
// objects of its instance, the trace file's header record and the system
// handle of a channel's port.
#include "frame_fixture.h"

#include "platform/named_mutex.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace k270test {
namespace {

std::string instance_name(const char* format) {
  char name[64];
  std::snprintf(name, sizeof name, format, library_instance_index());
  return name;
}

TEST_F(LibraryTest, TheTraceLockAndTheWorkEventCarryTheInstancesNames) {
  ASSERT_GE(library_instance_index(), 0);
  const std::string trace_lock = instance_name("libBurnkitdebugfile%i");
#ifdef _WIN32
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, trace_lock.c_str());
  EXPECT_NE(mutex, nullptr) << trace_lock;
  if (mutex != nullptr) CloseHandle(mutex);
  const std::string work_event = instance_name("libBurnkitidle%i");
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, work_event.c_str());
  EXPECT_NE(event, nullptr) << work_event;
  if (event != nullptr) CloseHandle(event);
#else
  // Posix events live in the process; the trace lock is a session object.
  platform::NamedMutex other;
  bool existed = false;
  ASSERT_TRUE(other.create(trace_lock, existed));
  EXPECT_TRUE(existed) << trace_lock;
#endif
}

TEST_F(LibraryTest, TheTraceHeaderHoldsTheLibraryVersionText) {
  // The instance index is the session's own while the library holds it.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("burnkit_header_" + std::to_string(library_instance_index()) + ".log");
  const std::string name = path.string();
  char status[500];
  ASSERT_EQ(OBRN_DL_set_dll_parameter(11, reinterpret_cast<intptr_t>(name.c_str()), status), 0) << status;
  ASSERT_EQ(OBRN_DL_set_dll_parameter(12, 0, status), 0);  // closes the file
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::filesystem::remove(path);
  ASSERT_GT(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 4), "IXTr");
  // Kind 6, id 1, channel 0; the text is the version buffer as it stands
  // (an in-process start has no version block to build it from).
  EXPECT_EQ(bytes.substr(16).rfind("DLL:?.?,?.?, OS:", 0), 0u) << bytes.substr(16);
}

TEST_F(LibraryTest, TheCommHandleIsZeroWithoutAnOpenPort) {
  EXPECT_EQ(OBRN_get_comm_handle(5), 0);
  EXPECT_EQ(OBRN_get_comm_handle(0), 0);
  EXPECT_EQ(OBRN_get_comm_handle(40), 0);
}

#ifndef _WIN32
TEST_F(LibraryTest, TheCommHandleIsThePortsSystemHandleWhileItIsOpen) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string name = ptsname(master);
  char status[500];
  ASSERT_EQ(OBRN_DL_open_comm_port(5, name.c_str(), name.c_str(), 115200, status), 0) << status;
  const intptr_t handle = OBRN_get_comm_handle(5);
  EXPECT_GT(handle, 0);
  // The handle is the open terminal itself.
  EXPECT_TRUE(isatty(static_cast<int>(handle)));
  EXPECT_EQ(OBRN_DL_close_comm_port(5, status), 0) << status;
  EXPECT_EQ(OBRN_get_comm_handle(5), 0);
  close(master);
}
#endif

}  // namespace
}  // namespace k270test
