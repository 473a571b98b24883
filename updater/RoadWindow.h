// The dialog as the driver-install and flasher road sees it: messages posted
// to the dialog's own thread, and controls shown or enabled. The dialog
// window on Windows; HeadlessRoadWindow natively.
#pragma once

#include <cstdint>

// The road's messages (user message base 0x500 +) and its command.
constexpr unsigned kMsgRoadInfo = 0x501;         // wParam 0 module info, 1 verified, 2 status text, 3 no device
constexpr unsigned kMsgStartInstall = 0x503;     // install the flash driver
constexpr unsigned kMsgStartClean = 0x504;       // uninstall the driver, remove the work folder
constexpr unsigned kMsgStartDownload = 0x505;    // start the flasher
constexpr int IDC_START_DOWNLOAD = 1012;         // a command the dialog template has no control for

class RoadWindow {
 public:
  virtual ~RoadWindow() = default;
  // Queues a message for the dialog's thread; returns at once.
  virtual void Post(unsigned message, uintptr_t wparam, intptr_t lparam) = 0;
  virtual void ShowControl(int id) = 0;
  virtual void EnableControl(int id) = 0;
};
