#include "trace.h"
#include "byte_order.h"

#include "FileIO.h"
#include "util_log.h"
#include "util_os.h"
#include "util_string_s.h"

#include "platform/named_mutex.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The trace lock: the library instance's named mutex where it has one, over
// an in-process mutex (a posix named mutex does not keep out the threads of
// its own process).
class TraceLock {
 public:
  void lock() {
    local_.lock();
    if (named_) named_->wait(platform::kWaitForever);
  }
  void unlock() {
    if (named_) named_->release();
    local_.unlock();
  }
  // Null drops the named mutex and all it holds, so that an unloaded library
  // leaves nothing behind in this never-destroyed object.
  void name(const char* name) {
    std::lock_guard<std::mutex> guard(local_);
    named_.reset();
    if (name == nullptr) return;
    auto named = std::make_unique<platform::NamedMutex>();
    bool existed = false;
    if (named->create(name, existed)) named_ = std::move(named);
  }

 private:
  std::mutex local_;
  std::unique_ptr<platform::NamedMutex> named_;
};

// Built on first use and never destroyed: the library starts (and may write
// records) before this file's statics are made, and after they would go.
TraceLock& trace_lock() {
  alignas(TraceLock) static unsigned char storage[sizeof(TraceLock)];
  static TraceLock* lock = new (storage) TraceLock;
  return *lock;
}
std::FILE* g_file = nullptr;
std::vector<uint8_t> g_buffer;
// Constant-initialised: the library sets it while it starts, which may be
// before this file's dynamic initialisers have run.
char g_version[64] = "";

uint32_t clock_ms() {
  return static_cast<uint32_t>(static_cast<unsigned long long>(std::clock()) * 1000ULL / CLOCKS_PER_SEC);
}

// Caller holds the lock.
void write_locked(uint8_t kind, uint16_t id, uint8_t channel, const uint8_t* payload, size_t size) {
  if (g_file == nullptr || g_buffer.size() < kTraceRecordHeader) return;
  const size_t room = g_buffer.size() - kTraceRecordHeader;
  size_t offset = 0;
  do {
    const size_t part = size - offset < room ? size - offset : room;
    uint8_t* record = g_buffer.data();
    write_le32(record + 4, clock_ms());
    record[8] = kind;
    write_le16(record + 9, id);
    record[11] = channel;
    if (part != 0) std::memcpy(record + kTraceRecordHeader, payload + offset, part);
    write_le32(record, static_cast<uint32_t>(8 + part));  // filled last
    std::fwrite(record, 1, kTraceRecordHeader + part, g_file);
    std::fflush(g_file);
    offset += part;
  } while (offset < size);
}

void write_header_locked() {
  char os_name[64];
  get_os_name(os_name, sizeof(os_name));
  char prolific[kSystemFileVersionSize], sparkport[kSystemFileVersionSize], qsparkport[kSystemFileVersionSize];
  get_system_file_version("drivers\\ser2pl.sys", prolific);
  get_system_file_version("drivers\\Sparkport.sys", sparkport);
  get_system_file_version("drivers\\qSparkport.sys", qsparkport);
  char text[600];
  util_sprintf_s(text, sizeof(text), "DLL:%s, OS:%s, Prolific:%s, Sparkport:%s, qSparkport:%s", g_version,
                 os_name, prolific, sparkport, qsparkport);
  write_locked(TRACE_LOG, 1, 0, reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1);
}

}  // namespace

bool trace_open(const char* path) {
  std::lock_guard<TraceLock> guard(trace_lock());
  if (g_file != nullptr) {
    std::fclose(g_file);
    g_file = nullptr;
  }
  if (path == nullptr || *path == '\0') return false;
  g_file = file_io_open(path, FILE_IO_REPLACE);
  if (g_file == nullptr) return false;
  std::fwrite("IXTr", 1, 4, g_file);
  try {
    if (g_buffer.size() != kTraceRecordBuffer) g_buffer.assign(kTraceRecordBuffer, 0);
  } catch (const std::bad_alloc&) {
    const bool was_on = log_trace_level() != 0;
    g_buffer.assign(556, 0);
    if (was_on) {
      static const char kNoMemory[] = "\n Error: Not enough memory for the trace log!";
      write_locked(TRACE_LOG, 1, 0, reinterpret_cast<const uint8_t*>(kNoMemory), sizeof(kNoMemory));
    }
    log_set_trace_level(0);
    std::fflush(g_file);
    return true;
  }
  write_header_locked();
  return true;
}

namespace {

void close_locked() {
  log_set_trace_level(0);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = nullptr;
  std::vector<uint8_t>().swap(g_buffer);
}

}  // namespace

void trace_close() {
  std::lock_guard<TraceLock> guard(trace_lock());
  close_locked();
}

// The process ends: its other threads are gone, and one of them may have
// died holding the lock, so waiting for it would never end.
void trace_close_at_process_end() { close_locked(); }

bool trace_is_open() {
  std::lock_guard<TraceLock> guard(trace_lock());
  return g_file != nullptr;
}

void trace_write(uint8_t kind, uint16_t id, uint8_t channel, const void* payload, size_t size) {
  if (log_trace_level() == 0) return;
  std::lock_guard<TraceLock> guard(trace_lock());
  write_locked(kind, id, channel, static_cast<const uint8_t*>(payload), payload != nullptr ? size : 0);
}

uint8_t trace_insert(uint8_t channel, const void* data, size_t length, uint32_t kind) {
  const uint8_t level = log_trace_level();
  if (level == 0) return 0;
  trace_write(static_cast<uint8_t>(kind), 0, channel, data, data != nullptr ? length : 0);
  return level;
}

void trace_name_lock(const char* name) { trace_lock().name(name); }

void trace_set_library_version(const char* text) {
  std::lock_guard<TraceLock> guard(trace_lock());
  std::snprintf(g_version, sizeof g_version, "%s", text != nullptr ? text : "");
}
