/*
 * Serves the dialog's messages, keeping control updates in OnMessage and moving the long steps to
 * threads. Text from a worker crosses through m_szStatusText: PostStatus stores it under lock_ and
 * posts the slot's address, and OnMessage reads it under the same lock. The start messages each
 * launch one thread through StartThread, and the destructor joins them all.
 */
#include "CFlasherRoad.h"

#include "DialogIds.h"
#include "platform/program_files.h"

#include <cctype>

std::filesystem::path DefaultDriverPackageFolder() {
  return std::filesystem::path(platform::program_files_x86_folder()) / "Zoltary" / "Sparkport Driver";
}

bool IsComPortText(const std::string& port) {
  // "COM" alone is too short and "com3" fails the case-sensitive prefix, while "COM3" and "COM12"
  // go on to the digit test.
  if (port.size() < 4 || port.compare(0, 3, "COM") != 0) return false;
  for (size_t i = 3; i < port.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(port[i]))) return false;
  }
  return true;
}

CFlasherRoad::CFlasherRoad(RoadContext context) : context_(std::move(context)) {}

CFlasherRoad::~CFlasherRoad() {
  // A thread may still start another (the flasher starts the verify road).
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The list is emptied under the lock but joined outside it: a running thread may need lock_
      // in StartThread or PostStatus, and joining while holding it would deadlock. The outer loop
      // then picks up threads added meanwhile.
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    for (std::thread& thread : threads) thread.join();
  }
}

void CFlasherRoad::StartThread(std::function<void()> body) {
  std::lock_guard<std::mutex> guard(lock_);
  threads_.emplace_back(std::move(body));
}

std::filesystem::path CFlasherRoad::PackageFolder() const {
  return context_.driver_package_folder.empty() ? DefaultDriverPackageFolder() : context_.driver_package_folder;
}

// The text stays in its slot while the message waits in the queue; ten
// slots in turn outlast any queue the road fills.
void CFlasherRoad::PostStatus(const std::string& text) {
  const char* slot = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The counter runs on and the remainder picks the slot, so turn 12 lands in slot 2.
    std::string& entry = m_szStatusText[status_turn_++ % m_szStatusText.size()];
    entry = text;
    slot = entry.c_str();
  }
  context_.window.Post(kMsgRoadInfo, 2, reinterpret_cast<intptr_t>(slot));
}

void CFlasherRoad::LogAndShow(const std::string& text) {
  context_.log.Write(CAppLog::kNormalLevel, "%s", text.c_str());
  PostStatus(text);
}

bool CFlasherRoad::OnMessage(unsigned message, uintptr_t wparam, intptr_t lparam) {
  switch (message) {
    case kMsgRoadInfo:
      // wparam tells what changed: 0 the module's identity, 1 the version texts after a verify, 2
      // a status line, 3 a failed connection. Other values change nothing but still count as
      // handled.
      switch (wparam) {
        case 0: {
          std::lock_guard<std::mutex> guard(lock_);
          context_.view.SetControlText(IDC_MODULE_ID, m_szModuleText[0]);
          context_.view.SetControlText(IDC_FW_VERSION, m_szModuleText[1]);
          context_.view.SetControlText(IDC_IMEI, m_szModuleText[2]);
          break;
        }
        case 1: {
          m_bVerified = true;
          std::lock_guard<std::mutex> guard(lock_);
          context_.view.SetControlText(IDC_PACKAGE_VER, m_szModuleText[3]);
          context_.view.SetControlText(IDC_LABEL_PACKAGE_VER, "FlsVersion:   " + m_szFlsVersion);
          break;
        }
        case 2:
          // A message without an address leaves the status line as it is.
          if (lparam != 0) {
            std::lock_guard<std::mutex> guard(lock_);
            context_.view.SetControlText(IDC_STATUS_EDIT, reinterpret_cast<const char*>(lparam));
          }
          break;
        case 3:
          context_.view.SetControlText(IDC_STATUS_EDIT, "Cannot connect device for verify.");
          break;
        default:
          break;
      }
      return true;
    case kMsgStartInstall:
      context_.log.Write(CAppLog::kNormalLevel, "Start install driver");
      context_.view.SetControlText(IDC_STATUS_EDIT, "Install Sparkport driver...");
      StartThread([this] { InstallDriverThread(); });
      return true;
    case kMsgStartClean:
      context_.log.Write(CAppLog::kNormalLevel, "Start clear temp files process");
      StartThread([this] { ClearTempFilesThread(); });
      return true;
    case kMsgStartDownload:
      context_.log.Write(CAppLog::kNormalLevel, "MsgFuc to start download thread");
      StartThread([this] { DownloadThread(); });
      return true;
    default:
      return false;
  }
}

// Goes through the message handler, so the command and the posted message write the same log line
// and start the same thread.
bool CFlasherRoad::OnCommand(int id) {
  if (id != IDC_START_DOWNLOAD) return false;
  return OnMessage(kMsgStartDownload, 0, 0);
}
