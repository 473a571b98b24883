// Load-map setters: the model value and the LoadMap field at the pack's own
// offsets change together, on the channel's private model only.
#include "fls_access.h"

#include "fls_access_fixture.h"
#include "sec_pack_oracle.h"

#include "FlsOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using k270test::Bytes;
using k270test::LoadMapEntry;
using k270test::SecPackOracle;
using testing::Contains;

// Two channels hold the same file open at once: the setters are called on kChannel, and kOther
// shows whether a change leaked out of it.
constexpr uint8_t kChannel = 1;
constexpr uint8_t kOther = 2;

// Download file 0 of the sample: region 0 {0x1000, 0x100, used 5, flags
// 0x10000}, region 1 {0x3000, 0x40, used 8, flags 0}.
const LoadMapEntry kEntry0 {0x1000, 0x100, 5, 0x10000};
const LoadMapEntry kEntry1 {0x3000, 0x40, 8, 0};

// Reads the sec pack of download file 0 back through the public call, so the oracle parses the
// bytes a caller would get. ASSERT_TRUE needs a function returning void, so a failed read is
// recorded here and the test runs on with whatever the buffer holds.
SecPackOracle pack_on(uint8_t channel) {
  Bytes bytes(fls_access_get_sec_pack_size());
  EXPECT_TRUE(fls_access_get_sec_pack(0, bytes.data(), static_cast<uint32_t>(bytes.size()), channel));
  return SecPackOracle(bytes);
}

// One setter call and its visible effects: the LoadMap entry, the log line and the value read from
// the model.
struct SetterCase {
  const char* name;
  // Used both as the region index and as the LoadMap index. It must be 0 or 1, because the test
  // finds the other entry as 1 - j.
  uint32_t j;
  std::function<bool(uint8_t channel)> set;
  LoadMapEntry entry;     // LoadMap[j] afterwards
  const char* log;        // the level-1 line
  std::function<uint64_t(uint8_t channel)> model;  // the model value read back
  // 64 bits wide, so that a total length above 32 bits can be compared without being cut.
  uint64_t model_value;
};

class FlsAccessSetterTest : public k270test::FlsAccessTest, public testing::WithParamInterface<SetterCase> {
 protected:
  // The base SetUp runs before the fixture's helpers are used. A failed ASSERT here makes
  // GoogleTest skip the test body, so the tests can rely on both channels being open.
  void SetUp() override {
    FlsAccessTest::SetUp();
    path_ = full_image_file();
    ASSERT_TRUE(fls_access_open(path_.c_str(), kChannel));
    ASSERT_TRUE(fls_access_open(path_.c_str(), kOther));
  }
  std::string path_;
};

TEST_P(FlsAccessSetterTest, ChangesTheModelAndTheLoadMapEntry) {
  const SetterCase& c = GetParam();
  // Read before the setter runs. The same value is expected later from kOther and from kChannel
  // once it has been closed and opened again.
  const uint64_t before = c.model(kChannel);
  clear_log();
  ASSERT_TRUE(c.set(kChannel));
  EXPECT_THAT(log_lines(), Contains(std::string(c.log)));

  const SecPackOracle pack = pack_on(kChannel);
  EXPECT_EQ(pack.load_map(c.j), c.entry);
  // With j = 0 this checks entry 1 against kEntry1, and with j = 1 entry 0 against kEntry0, so a
  // write at the wrong entry offset is caught.
  EXPECT_EQ(pack.load_map(1 - c.j), c.j == 0 ? kEntry1 : kEntry0) << "the other entry stays";
  EXPECT_EQ(c.model(kChannel), c.model_value);

  // The shared model, and so every other channel, is untouched.
  EXPECT_EQ(pack_on(kOther).load_map(c.j), c.j == 0 ? kEntry0 : kEntry1);
  EXPECT_EQ(c.model(kOther), before);

  // Opening the same file again keeps the channel's change; closing drops it.
  EXPECT_EQ(fls_access_get_nof_files(path_.c_str(), kChannel), 2);
  EXPECT_EQ(c.model(kChannel), c.model_value);
  // The close is what discards the private model: the query just above named the same path and
  // still saw the change.
  fls_access_close(kChannel);
  ASSERT_TRUE(fls_access_open(path_.c_str(), kChannel));
  EXPECT_EQ(c.model(kChannel), before);
  EXPECT_EQ(pack_on(kChannel).load_map(c.j), c.j == 0 ? kEntry0 : kEntry1);
}

// ImageFlags adds to the flags: 0x10000 with 0x2 gives 0x10002. TotalLength 0x100000040 has the
// low half 0x40, which is what entry 1 already holds, so there only the model value shows that the
// setter worked.
INSTANTIATE_TEST_SUITE_P(
    Setters, FlsAccessSetterTest,
    testing::Values(
        SetterCase {"ImageFlags", 0, [](uint8_t ch) { return fls_access_set_image_flags(0, 0, 0x2, ch); },
                    {0x1000, 0x100, 5, 0x10002}, "Updating memory region [0] with ImageFlags: 0x10002",
                    [](uint8_t ch) {
                      const qorv::fls::MemoryRegion* region = fls_access_get_load_map(0, 0, ch);
                      // A negative index means that the option is absent, so this reads 0 before
                      // the setter and 1 after it.
                      return uint64_t {qorv::fls::index_of_option(region->options, 0x2) >= 0};
                    },
                    1},
        SetterCase {"StartAddress", 1, [](uint8_t ch) { return fls_access_set_start_address(0, 1, 0x5000, ch); },
                    {0x5000, 0x40, 8, 0}, "Updating memory region [1] with StartAddress: 0x5000",
                    [](uint8_t ch) { return fls_access_get_region_address(0, 1, ch); }, 0x5000},
        SetterCase {"UsedLength", 0, [](uint8_t ch) { return fls_access_set_used_length(0, 0, 0x77, ch); },
                    {0x1000, 0x100, 0x77, 0x10000}, "Updating memory region [0] with UsedLength: 0x77",
                    [](uint8_t ch) { return fls_access_get_region_length(0, 0, ch); }, 0x77},
        // The pack holds the low 32 bits; the model keeps all 64.
        SetterCase {"TotalLength", 1,
                    [](uint8_t ch) { return fls_access_set_total_length(0, 1, 0x100000040ull, ch); },
                    {0x3000, 0x40, 8, 0}, "Updating memory region [1] with TotalLength: 0x40",
                    [](uint8_t ch) { return fls_access_get_region_size(0, 1, ch); }, 0x100000040ull}),
    [](const testing::TestParamInfo<SetterCase>& info) { return std::string(info.param.name); });

// Takes over the SetUp with both channels open. TEST_F supplies no parameter, so GetParam must not
// be called in this suite.
class FlsAccessSetterRefusalTest : public FlsAccessSetterTest {};

TEST_F(FlsAccessSetterRefusalTest, MissingRegionsAndRefusedOptionsChangeNothing) {
  EXPECT_FALSE(fls_access_set_image_flags(0, 0, 0x10000, kChannel)) << "the region has the option already";
  // The sample has two regions in file 0 and two download files, so (0, 2) is the first missing
  // region, (0, 8) lies further out and (3, 0) names a missing file.
  for (const auto& ij : {std::make_pair(0u, 2u), std::make_pair(0u, 8u), std::make_pair(3u, 0u)}) {
    EXPECT_FALSE(fls_access_set_image_flags(ij.first, ij.second, 0x2, kChannel));
    EXPECT_FALSE(fls_access_set_start_address(ij.first, ij.second, 1, kChannel));
    EXPECT_FALSE(fls_access_set_used_length(ij.first, ij.second, 1, kChannel));
    EXPECT_FALSE(fls_access_set_total_length(ij.first, ij.second, 1, kChannel));
  }
  // Read once after all the refused calls, so a partial write by one of them would show here.
  const SecPackOracle pack = pack_on(kChannel);
  EXPECT_EQ(pack.load_map(0), kEntry0);
  EXPECT_EQ(pack.load_map(1), kEntry1);
}

}  // namespace
