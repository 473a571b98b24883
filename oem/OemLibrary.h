// What the library keeps while it is loaded: its logger and the lock that
// lets one AT exchange at a time run across the processes of a session.
#pragma once

#include "tools/IGlobalTools.h"

#include <memory>

namespace oem {

// The local namespace the lock is meant to live in; a name with any other
// prefix before the "\" is refused by the system.
constexpr const char* kLockName = "Local\\ImwTjjzTdrwnJOmhga";

// Process attach and detach.
void LoadLibraryState();
void UnloadLibraryState();

// The library's logger; null when none could be had (lines are dropped).
IGlobalTools::ILogEx* Logger();

// Writes a line when the library has a logger.
void Log(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Holds the cross-process lock for its lifetime; held() is false when the
// lock could not be made or taken, and the export then fails.
class ExchangeLock {
 public:
  ExchangeLock();
  ~ExchangeLock();
  ExchangeLock(const ExchangeLock&) = delete;
  ExchangeLock& operator=(const ExchangeLock&) = delete;
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// A channel from the tool library, released exactly once when it goes.
class Channel {
 public:
  Channel();
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  // False when the tool library gave no channel.
  bool made() const { return channel_ != nullptr; }
  IGlobalTools::IMbimChannel* operator->() const { return channel_; }
  // Releases it now (later calls and the destructor do nothing).
  void Release();

 private:
  IGlobalTools::IMbimChannel* channel_ = nullptr;
};

// Sends command over the AT device service; true when the channel answered.
bool Execute(Channel& channel, const std::string& command, std::string& reply);

}  // namespace oem
