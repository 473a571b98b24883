// A minimal own-process service for the end-to-end tests: it runs until it is
// told to stop. With "-idle" it is a plain program that waits a while, for
// tests that need running instances of one program file.
#include <windows.h>

#include <cstring>

namespace {

constexpr DWORD kLongestRunMs = 10 * 60 * 1000;  // never outlives a test run

SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_stop_event = nullptr;

void report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status_handle, &status);
}

DWORD WINAPI handle_control(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_STOP) {
    report(SERVICE_STOP_PENDING);
    SetEvent(g_stop_event);
  }
  return NO_ERROR;
}

void WINAPI service_main(DWORD, char**) {
  g_status_handle = RegisterServiceCtrlHandlerExA("", handle_control, nullptr);
  if (g_status_handle == nullptr) return;
  g_stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_RUNNING);
  WaitForSingleObject(g_stop_event, kLongestRunMs);
  report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-idle") == 0) {
    Sleep(kLongestRunMs);
    return 0;
  }
  char name[] = "";
  SERVICE_TABLE_ENTRYA table[] = {{name, service_main}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
