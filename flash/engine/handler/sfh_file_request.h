// What a file-request boot keeps in the channel's job record: the package's
// boot files, the pack buffer and the exchange's progress.
#pragma once

#include "file_request_pack.h"

#include <cstdint>
#include <string>
#include <vector>

struct SfhFileRequest {
  // Set by a boot from a package: after the EBL the loader asks for files.
  bool marked = false;
  // The exchange runs (states 91 to 97); a comm failure ends it in 97.
  bool active = false;
  std::string psi_path;  // the package's boot files, written out
  std::string ebl_path;

  std::vector<uint8_t> buffer;  // kFrBufferSize once the exchange starts
  uint32_t chunk_limit = kFrBufferSize;
  uint32_t last_pack = 0;
  uint32_t pack_length = 0;
  uint32_t done_code = kFrHostSideError;
  uint32_t version = 0;

  // The answer being sent: from the buffer, or from the requested file.
  bool from_file = false;
  char name[kFrNameSize] = {0};
  uint32_t request_length = 0;
  uint64_t to_send = 0;
  uint64_t file_offset = 0;
  const uint8_t* chunk = nullptr;
  uint32_t chunk_length = 0;
  // The comm job the wait state watches is a receive.
  bool receiving = false;
};
