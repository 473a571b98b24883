// The flasher's run: started hidden with its output piped, followed line by
// line, the module reset when the flasher asks for it, the verify road
// started once it reports its total time.
#include "CFlasherRoad.h"

#include "DialogIds.h"
#include "FlasherOutput.h"
#include "WindowsCommandLine.h"
#include "platform/clock.h"
#include "platform/piped_program.h"

namespace {

constexpr size_t kPieceSize = 512;
// Each read waits this long, so a silent flasher is noticed and its
// unfinished line has been looked at.
constexpr uint32_t kReadBoundMs = 200;
// A flasher silent this long is taken as stuck: its own boot time-out is
// 30 s, and every download step prints.
constexpr uint32_t kSilenceLimitMs = 300000;
constexpr int kLastStepBeforeEnd = 99;
constexpr int kSuccessPosition = 90;
constexpr uint32_t kFinalStepMs = 50;

constexpr const char* kDownloadFailed = "Download fail,Restart module timeout(30s)!";

}  // namespace

int CFlasherRoad::DownloadThread() {
  context_.window.ShowControl(IDC_LABEL_PROGRESS);
  context_.window.ShowControl(IDC_PROGRESS);
  context_.window.EnableControl(IDC_START_DOWNLOAD);
  return StartDownLoadProcess() ? 0 : 1;
}

void CFlasherRoad::FillProgressToEnd(int& position) {
  while (position < 100) {
    context_.view.SetProgress(++position);
    platform::sleep_ms(kFinalStepMs);
  }
}

bool CFlasherRoad::StartDownLoadProcess() {
  std::string port;
  {
    std::lock_guard<std::mutex> guard(lock_);
    port = m_szComPort;
  }
  // Only a port name reaches the flasher's command line.
  if (!port.empty() && !IsComPortText(port)) {
    context_.log.Write(CAppLog::kNormalLevel, "Download not started, port refused: %s", port.c_str());
    return false;
  }
  if (!m_szFlasherPath.is_absolute()) {
    context_.log.Write(CAppLog::kNormalLevel, "Download not started, no flasher path: %s",
                       m_szFlasherPath.u8string().c_str());
    return false;
  }
  std::vector<std::wstring> arguments = {L"--boot-timeout", L"30000", L"-c", L"USB1"};
  if (!port.empty()) arguments.push_back(std::wstring(port.begin(), port.end()));
  unsigned long error = 0;
  std::unique_ptr<platform::PipedProgram> flasher =
      platform::PipedProgram::start(m_szFlasherPath, JoinWindowsArguments(arguments), error);
  if (flasher == nullptr) {
    context_.log.Write(CAppLog::kNormalLevel, "Download not started, error=%lu", error);
    return false;
  }

  FlasherOutputWatcher watcher;
  int position = context_.view.GetProgress();
  uint64_t last_output = platform::now_ms();
  bool finished = false;
  bool failed = false;
  char piece[kPieceSize];
  while (!failed) {
    size_t count = 0;
    const platform::PipeRead read = flasher->read(piece, sizeof piece, kReadBoundMs, count);
    if (read == platform::PipeRead::ended) break;
    if (read == platform::PipeRead::timed_out) {
      if (platform::now_ms() - last_output > kSilenceLimitMs) {
        context_.log.Write(CAppLog::kNormalLevel, "Download process silent, ended");
        failed = true;
      }
      continue;
    }
    last_output = platform::now_ms();
    if (!finished && position < kLastStepBeforeEnd) context_.view.SetProgress(++position);
    for (FlasherTrigger trigger : watcher.Feed(piece, count)) {
      context_.log.Write(CAppLog::kNormalLevel, "%s", TriggerText(trigger));
      switch (trigger) {
        case FlasherTrigger::reboot:
          PostStatus("Restarting moudel...");
          if (m_nModuleMode == kModeCom) ResetModuleBySerial();
          if (m_nModuleMode == kModeMbim) ResetModuleByMbim();
          break;
        case FlasherTrigger::synchronized:
        case FlasherTrigger::downloading:
          break;
        case FlasherTrigger::success:
          if (position < kSuccessPosition) position = kSuccessPosition;
          context_.view.SetProgress(position);
          break;
        case FlasherTrigger::finished:
          finished = true;
          FillProgressToEnd(position);
          LogAndShow("Burnkit Finished!");
          LogAndShow("Verify Device ...");
          StartThread([this] { VerifyThread(); });
          break;
        case FlasherTrigger::failed:
          failed = true;
          break;
      }
      if (failed) break;
    }
  }
  if (failed || !finished) LogAndShow(kDownloadFailed);
  // Only the flasher this road started is ended, by its own handle.
  flasher->terminate();
  flasher.reset();
  return finished && !failed;
}
