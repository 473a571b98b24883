#include "OemLibrary.h"

#include "platform/named_mutex.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace oem {

namespace {

const wchar_t* const kAtServiceId = L"{ffffffff-abca-4b11-a4e2-f2fc87f94488}";
constexpr uint32_t kAtCommandId = 1;

IGlobalTools::ILogEx* g_logger = nullptr;
platform::NamedMutex* g_lock = nullptr;
// Threads of one process share the lock's handle; the posix lock files
// cannot tell them apart, so they queue here first.
std::mutex g_threads;

}  // namespace

void LoadLibraryState() {
  void* logger = nullptr;
  if (GetToolObject(IID_ILogEx, &logger)) g_logger = static_cast<IGlobalTools::ILogEx*>(logger);
  g_lock = new platform::NamedMutex();
  bool already_existed = false;
  if (!g_lock->create(kLockName, already_existed)) {
    delete g_lock;
    g_lock = nullptr;
  }
}

void UnloadLibraryState() {
  if (g_logger != nullptr) g_logger->Release();
  g_logger = nullptr;
  delete g_lock;
  g_lock = nullptr;
}

IGlobalTools::ILogEx* Logger() { return g_logger; }

void Log(int level, const char* format, ...) {
  if (g_logger == nullptr) return;
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  g_logger->Write(level, "%s", line);
}

ExchangeLock::ExchangeLock() {
  // Without the lock two callers could mix their commands: the export fails.
  if (g_lock == nullptr) return;
  g_threads.lock();
  const platform::MutexWait waited = g_lock->wait(platform::kWaitForever);
  // A lock left by a process that died is taken over.
  held_ = waited == platform::MutexWait::acquired || waited == platform::MutexWait::abandoned;
  if (!held_) g_threads.unlock();
}

ExchangeLock::~ExchangeLock() {
  if (!held_) return;
  g_lock->release();
  g_threads.unlock();
}

Channel::Channel() {
  void* channel = nullptr;
  if (GetToolObject(IID_IMbimChannel, &channel)) channel_ = static_cast<IGlobalTools::IMbimChannel*>(channel);
}

Channel::~Channel() { Release(); }

void Channel::Release() {
  if (channel_ != nullptr) channel_->Release();
  channel_ = nullptr;
}

bool Execute(Channel& channel, const std::string& command, std::string& reply) {
  return SUCCEEDED(channel->ExecuteCmd(command.c_str(), static_cast<int>(command.size()), reply, nullptr,
                                       kAtServiceId, kAtCommandId));
}

}  // namespace oem
