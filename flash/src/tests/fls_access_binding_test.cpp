// Binding files to channels through the shared cache: one object per path,
// failed opens, a file replaced on disk, closing, and memory-map comparison.
#include "fls_access.h"

#include "fls_access_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using k270test::Bytes;
using testing::Contains;
using testing::HasSubstr;

class FlsAccessBindingTest : public k270test::FlsAccessTest {};

TEST_F(FlsAccessBindingTest, SamePathOnTwoChannelsBindsTheSameFile) {
  const std::string path = full_image_file();
  // The same file written with a "|3|" prefix. The prefix has to be taken off before the cache is
  // searched, or the two spellings would give two objects.
  const std::string spec = "|3|" + path;
  ASSERT_TRUE(fls_access_open(spec.c_str(), 1));
  ASSERT_TRUE(fls_access_open(path.c_str(), 2));
  qorv::fls::MemoryRegion* on_one = fls_access_get_load_map(0, 0, 1);
  ASSERT_NE(on_one, nullptr);
  // Equal addresses, not just equal values: both channels share one loaded model.
  EXPECT_EQ(fls_access_get_load_map(0, 0, 2), on_one);
}

TEST_F(FlsAccessBindingTest, AFailedOpenLogsAndLeavesNoEarlierBindingAnswering) {
  // Channel 4 is bound first, so that the failed open below has an earlier binding to drop.
  ASSERT_TRUE(fls_access_open(full_image_file().c_str(), 4));
  const std::string missing = folder_ / "missing.fls";
  EXPECT_FALSE(fls_access_open(missing.c_str(), 4));
  const std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  // The expected start includes the logger's function name and number, so a change to either fails
  // the test. What follows the last colon, the reason for the failure, is left open.
  EXPECT_THAT(lines.back(), testing::StartsWith("fls_access_open:383: FLSA Open: Could not open '" + missing + "': "));
  EXPECT_EQ(fls_access_get_load_map(0, 0, 4), nullptr);
  EXPECT_EQ(fls_access_get_nof_files(missing.c_str(), 4), -1);
}

TEST_F(FlsAccessBindingTest, AnUnreadableFileOnAFreshSlotHasNoFiles) {
  // 64 equal bytes that do not form an image; the file exists, so the failure comes from its
  // content and not from a missing path.
  const std::string junk = image("junk.fls", Bytes(64, 0xAB));
  EXPECT_FALSE(fls_access_check_file(junk.c_str()));
  EXPECT_EQ(fls_access_get_nof_files(junk.c_str(), 7), -1);
}

TEST_F(FlsAccessBindingTest, ChannelsOutsideTheTableAreRefused) {
  const std::string path = full_image_file();
  // 32 is the highest channel accepted, which makes 33 channels counted from 0; 33 is the first
  // one refused.
  EXPECT_TRUE(fls_access_open(path.c_str(), 32));
  EXPECT_FALSE(fls_access_open(path.c_str(), 33));
  EXPECT_EQ(fls_access_get_nof_files(path.c_str(), 255), -1);
  EXPECT_EQ(fls_access_get_load_map(0, 0, 33), nullptr);
  fls_access_close(200);  // nothing to close, nothing broken
}

TEST_F(FlsAccessBindingTest, CloseAllWithAChannelStillBoundDeletesNothing) {
  const std::string path = full_image_file();
  ASSERT_TRUE(fls_access_open(path.c_str(), 5));
  ASSERT_TRUE(fls_access_open(path.c_str(), 0));
  qorv::fls::MemoryRegion* region = fls_access_get_load_map(0, 0, 5);
  // Channel 5 is what holds this back: the call reports false and leaves the bindings and the
  // cached file as they were.
  EXPECT_FALSE(fls_access_close_all());
  EXPECT_EQ(fls_access_get_load_map(0, 0, 5), region);
  EXPECT_EQ(fls_access_get_load_map(0, 0, 0), region) << "channel 0 stays bound too";

  fls_access_close(5);
  // The count is asked for through channel 6, so that channel is closed as well before the cache
  // can be emptied.
  EXPECT_EQ(fls_access_get_nof_files(path.c_str(), 6), 2) << "closing a channel keeps the file cached";
  fls_access_close(6);
  // Channel 0 is still bound here, yet the call succeeds: a binding on channel 0 does not block
  // it, but is dropped by it.
  EXPECT_TRUE(fls_access_close_all());
  EXPECT_EQ(fls_access_get_load_map(0, 0, 0), nullptr) << "channel 0 is emptied";
}

TEST_F(FlsAccessBindingTest, AFileReplacedOnDiskIsReadAgainWhileTheOldModelStaysWithItsChannel) {
  const std::string path = full_image_file();
  ASSERT_TRUE(fls_access_open(path.c_str(), 1));
  qorv::fls::MemoryRegion* old_region = fls_access_get_load_map(0, 0, 1);
  // Kept as a number, so the later checks have a value that cannot change along with the model.
  const uint64_t old_offset = old_region->offset();

  // Same path, other layout: a bigger prefix moves every offset.
  k270test::write_bytes(path, k270test::full_image(k270test::ffc_prefix()).bytes);
  ASSERT_TRUE(fls_access_open(path.c_str(), 2));
  // Channel 2 sees the new file, in which the longer prefix moves the region by 0x40, that is 64
  // bytes.
  EXPECT_EQ(fls_access_get_region_offset(0, 0, 2), old_offset + 0x40);

  // Channel 1 still holds the model it bound; its data is still readable.
  EXPECT_EQ(fls_access_get_load_map(0, 0, 1), old_region);
  EXPECT_EQ(old_region->offset(), old_offset);
  EXPECT_EQ(fls_access_get_region_size(0, 0, 1), 5u);
}

TEST_F(FlsAccessBindingTest, ADeletedFileIsNotServedFromTheCache) {
  const std::string path = full_image_file();
  // Loads the file into the cache first; without this the checks after the removal would say
  // nothing about cached entries.
  ASSERT_TRUE(fls_access_check_file(path.c_str()));
  std::filesystem::remove(path);
  EXPECT_FALSE(fls_access_check_file(path.c_str()));
  EXPECT_EQ(fls_access_get_nof_files(path.c_str(), 1), -1);
}

TEST_F(FlsAccessBindingTest, MemoryMapsCompareByTextThenByModel) {
  const std::string a = full_image_file();
  // Differs from the first image in path and prefix but has the same memory map, so the comparison
  // has to look into the models and ignore the offsets.
  const std::string b = image("copy.fls", k270test::full_image(k270test::ffc_prefix()).bytes);
  k270test::Fls2Image other;
  other.hardware(3, 0, 0, 1);
  // A single area at 0x1000, enough to make this map differ from that of the full image.
  other.memory_map({{0x1000, 0x100, 4, 0x10000, "CODE"}}, 0, 0);
  other.end();
  const std::string c = image("other.fls", other.bytes);

  EXPECT_TRUE(fls_access_compare_memory_maps(a.c_str(), b.c_str()));
  EXPECT_FALSE(fls_access_compare_memory_maps(a.c_str(), c.c_str()));
  const std::string missing = folder_ / "missing.fls";
  EXPECT_TRUE(fls_access_compare_memory_maps(missing.c_str(), missing.c_str())) << "equal texts are not opened";
  // The texts differ here, so both files have to be opened, and one that cannot be opened compares
  // as different. A null path gives false as well.
  EXPECT_FALSE(fls_access_compare_memory_maps(a.c_str(), missing.c_str()));
  EXPECT_FALSE(fls_access_compare_memory_maps(a.c_str(), nullptr));
}

}  // namespace
