// What the access layer's functions share: the channel table, the cache of
// opened files, and the small helpers that find a download file or region
// and report the errors that must not leave a plain function.
#pragma once

#include "FlsFile.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace fls_access_detail {

constexpr int kLogModule = 3;

using FlsFilePtr = std::shared_ptr<qorv::fls::FlsFile>;

// A channel's binding: the cached file it shares, and the private model that
// its first change made (null until then).
struct ChannelSlot {
  std::string path;  // as the cache knows it
  FlsFilePtr shared;
  FlsFilePtr own;
};

// Null for channels outside the table.
ChannelSlot* slot_of(uint8_t channel);
// The file the channel's queries answer from: its private model once it has
// one, else the shared file; null when nothing is bound.
qorv::fls::FlsFile* bound_file(uint8_t channel);
// The channel's private model, made from the bound file's path on first use;
// null when nothing is bound. Throws when it cannot be loaded.
qorv::fls::FlsFile* own_file(uint8_t channel);

// The cached file of a path, built (or rebuilt when the file changed on
// disk) as needed; throws when it cannot be built.
FlsFilePtr cached_file(const std::string& path);

// The path that a spec names, for the open and the file check.
std::string strip_spec_prefix(const char* spec);

qorv::fls::DownloadFile* download_file_of(qorv::fls::FlsFile& file, uint32_t i);
qorv::fls::MemoryRegion* region_of(qorv::fls::FlsFile& file, uint32_t i, uint32_t j);

// Logs "fls_access:<line> - <operation>:<line> - No Fls file open!\n".
void log_no_file(const char* operation, int line);
// Logs an error caught inside an operation.
void log_failure(const char* operation, const char* text);

// Runs body and returns its result; an exception is logged and gives failure.
template <typename Result, typename Body>
Result guarded(const char* operation, Result failure, Body body) {
  try {
    return body();
  } catch (const std::exception& e) {
    log_failure(operation, e.what());
  } catch (...) {
    log_failure(operation, "unknown error");
  }
  return failure;
}

}  // namespace fls_access_detail
