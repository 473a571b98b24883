// A handler channel booted from a described image against a simulated
// module, ready for download jobs, and the helpers the download tests share.
#pragma once

#include "download_image.h"
#include "handler_rig.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace k270test {
namespace download {

constexpr uint8_t kChannel = HandlerRig::kChannel;
constexpr uint32_t kSector = 4096;

using sim::BootChannel;

inline Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 13 + seed) ^ (i >> 8));
  return bytes;
}

// An odd-length region with erased blocks inside it (whole 4 KiB packages
// from the region's start), a second region, a size-0 erase-only region and
// an NVM region; and a customisation file.
inline FileSpec code_file() {
  Bytes sparse = pattern(0x9003, 1);
  std::fill(sparse.begin() + 0x2000, sparse.begin() + 0x6000, 0xFF);
  return {0, 4, "modem.fls",
          {{0x10000, 0xA000, sparse},
           {0x20000, 0x3000, pattern(0x2800, 2)},
           {0x28000, 0x2000, {}, 0x80000000},
           {0x30000, 0x1000, pattern(0x1000, 3), 0x40000000}}};
}

inline FileSpec cust_file() { return {1, 5, "cust.fls", {{0x40000, 0x1000, pattern(0xA01, 4)}}}; }

inline ImageSpec image_of(std::vector<FileSpec> files, uint32_t technology = 0) {
  ImageSpec spec;
  spec.technology = technology;
  spec.psi = pattern(3000, 5);
  spec.ebl = pattern(20000, 6);
  spec.files = std::move(files);
  return spec;
}

inline uint16_t stored_checksum(const FileSpec& f) {
  uint16_t sum = 0;
  for (const RegionSpec& r : f.regions) sum ^= static_cast<uint16_t>(k270test::xor16_of(r.data));
  return sum;
}

inline std::string hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value);
  return text;
}

// A booting module whose loader offers 4 KiB packages (so that erased blocks
// are whole packages), compares data checksums and has no RAW mode.
inline sim::TargetSetup module(BootChannel channel) {
  sim::TargetSetup setup;
  setup.boot.enabled = true;
  setup.boot.channel = channel;
  setup.boot.ack = channel == BootChannel::serial ? 0xF0 : 0xF1;
  setup.boot.ebl_info.caps[1] = 4;
  setup.boot.ebl_info.caps[3] = 0;
  setup.boot.ebl_info.ext[1] = 0;
  setup.boot.ebl_info.ext[4] = 0x01;
  if (channel == BootChannel::mipi22) {
    setup.wire.mipi = true;
    setup.wire.alignment = 4;
  }
  return setup;
}

inline void set_param(uint32_t code, intptr_t value) {
  char status[kStatusTextSize];
  PARAM_set(code, value, status);
}

// Fills the whole flash with a pattern, so that erased and untouched bytes
// can be told apart.
inline Bytes prefill(sim::FlashTarget& target) {
  Bytes before = pattern(target.flash().size(), 0x5A);
  target.flash().program(0, before.data(), static_cast<uint32_t>(before.size()));
  return before;
}

inline Bytes flash_of(sim::FlashTarget& target) {
  return Bytes(target.flash().data(), target.flash().data() + target.flash().size());
}

// The rig booted from the image's flash file, written by the project writer.
struct Booted {
  explicit Booted(const sim::TargetSetup& setup, const ImageSpec& spec, BootChannel channel,
                  std::function<void()> before_boot = nullptr)
      : rig(setup) {
    const std::string described = rig.write_file("described.fls", k270test::described_image(spec));
    path = rig.path("image.fls");
    k270test::write_with_project_writer(described, path);
    if (before_boot) before_boot();
    ok = rig.open(port_of(channel), port_of(channel)) == kSfhAccepted && rig.boot(path) &&
         rig.result() == SFH_RESULT_OK;
  }
  std::string spec(uint32_t index) const { return "|" + std::to_string(index) + "|" + path; }
  bool download(uint32_t index) {
    return rig.run_job([&](char* status) {
      return SFH_download_fls_file(kChannel, spec(index).c_str(), SFH_COMPLETION_CALLBACK, status);
    });
  }
  bool download_cust(uint32_t index) {
    return rig.run_job([&](char* status) {
      return SFH_download_cust_file(kChannel, spec(index).c_str(), SFH_COMPLETION_CALLBACK, status);
    });
  }

  HandlerRig rig;
  std::string path;
  bool ok = false;
};

// Worker passes on the rig's clock, 1 ms each, until done() holds.
template <typename Done>
bool run_until(HandlerRig& rig, Done done, uint32_t limit_ms = 600000) {
  for (uint32_t i = 0; i < limit_ms; ++i) {
    {
      EngineLock lock;
      ENGINE_pass();
    }
    if (done()) return true;
    rig.clock().advance(1);
  }
  return false;
}

inline uint32_t count_of(const sim::FlashTarget& target, uint16_t type) {
  uint32_t n = 0;
  for (const sim::Exchange& e : target.transcript()) n += e.type == type ? 1 : 0;
  return n;
}

}  // namespace download
}  // namespace k270test
