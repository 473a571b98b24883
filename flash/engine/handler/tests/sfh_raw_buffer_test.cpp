// The RAW chunk buffer of a download job: allocated once for the job and kept
// over its regions (their erases and checks included), released at its end.
#include "download_rig.h"

#include <gtest/gtest.h>

namespace k270test {
namespace download {
namespace {

TEST(RawBuffer, StaysOverTheJobsRegionsAndIsReleasedAtItsEnd) {
  sim::TargetSetup setup = module(BootChannel::usb);
  setup.boot.ebl_info.ext[1] = 1;  // USB RAW
  Booted b(setup, image_of({code_file()}), BootChannel::usb, [] { set_param(34, 1); });
  ASSERT_TRUE(b.ok) << b.rig.status_text();
  {
    EngineLock lock;
    char status[kStatusTextSize];
    ASSERT_EQ(SFH_download_fls_file(kChannel, b.spec(0).c_str(), SFH_COMPLETION_CALLBACK, status), kSfhAccepted)
        << status;
  }
  const SfhRecord* r = SFH_record(kChannel);
  bool allocated = false;
  uint32_t passes_without = 0;
  uint32_t regions_seen = 0;
  ASSERT_TRUE(run_until(b.rig, [&] {
    if (r->state == SFH_IDLE) return true;
    if (!r->download.raw_buffer.empty()) {
      allocated = true;
      regions_seen = std::max(regions_seen, r->region_index + 1);
    } else if (allocated) {
      ++passes_without;
    }
    return false;
  }));
  ASSERT_EQ(b.rig.result(), SFH_RESULT_OK) << b.rig.status_text();
  EXPECT_TRUE(allocated);
  EXPECT_GE(regions_seen, 2u) << "the job's later regions went in RAW chunks too";
  EXPECT_EQ(passes_without, 0u) << "passes inside the job without the buffer";
  EXPECT_TRUE(r->download.raw_buffer.empty());
  EXPECT_EQ(r->download.raw_buffer.capacity(), 0u);
}

}  // namespace
}  // namespace download
}  // namespace k270test
