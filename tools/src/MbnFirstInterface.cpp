/*
 * Fetches the manager's interface list, takes its first element and reports each outcome through
 * the caller's log.
 */
#include "MbnFirstInterface.h"

#include <cstdio>

namespace tools {
namespace {

void log_code(const MbnLogLine& log, const char* format, HRESULT hr) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(hr));
  log(line);
}

}  // namespace

IMbnInterface* first_mbn_interface(IMbnInterfaceManager* manager, const MbnLogLine& log) {
  if (manager == nullptr) return nullptr;
  SAFEARRAY* list = nullptr;
  HRESULT hr = manager->GetInterfaces(&list);
  if (FAILED(hr) || list == nullptr) {
    log_code(log, "[error]GetFirstInterface(): GetInterfaces hr=0x%x", hr);
    return nullptr;
  }
  IMbnInterface* first = nullptr;
  LONG lower = 0;
  hr = SafeArrayGetLBound(list, 1, &lower);
  // Indexing starts at the array's own lower bound, which need not be 0. SafeArrayGetElement adds
  // a reference to the interface it copies out, so the pointer outlives SafeArrayDestroy and the
  // caller must release it.
  if (SUCCEEDED(hr)) hr = SafeArrayGetElement(list, &lower, &first);
  if (FAILED(hr) || first == nullptr) {
    log_code(log, "[error]GetFirstInterface(): SafeArrayGetElement hr=0x%x", hr);
    first = nullptr;
  } else {
    MBN_READY_STATE ready = MBN_READY_STATE_NONE;
    // A failure here is only logged; the interface is still returned.
    hr = first->GetReadyState(&ready);
    if (SUCCEEDED(hr)) {
      char line[64];
      std::snprintf(line, sizeof line, "[ok]GetFirstInterface(): readyState=%d", static_cast<int>(ready));
      log(line);
    } else {
      log_code(log, "[error]GetFirstInterface(): GetReadyState hr=0x%x", hr);
    }
  }
  SafeArrayDestroy(list);
  return first;
}

}  // namespace tools
