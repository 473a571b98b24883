// Hostile archives that would make the reader hold far more memory than the
// archive's real content: records sharing data, sizes that lie, many
// entries together past the bound.
#include "ZIP.h"

#include "capture_stdout.h"
#include "file_test_helpers.h"
#include "temp_folder.h"
#include "zip_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using k270test::error_of;
using k270test::ZipBuilder;
using k270test::ZipBytes;
using testing::HasSubstr;

class ZipMemory : public testing::Test {
 protected:
  std::string archive(const ZipBytes& bytes) {
    const std::string path = folder_ / ("a" + std::to_string(count_++) + ".zip");
    k270test::write_bytes(path, bytes);
    return path;
  }
  k270test::TempFolder folder_;
  k270test::CaptureCout quiet_;
  int count_ = 0;
};

// A 45 KiB archive whose 100 records all unpack one 40 KiB stream to 40 MiB.
TEST_F(ZipMemory, RecordsSharingOneStreamAreRefusedAtLoad) {
  const ZipBytes bytes = k270test::overlapping_records_archive(100, 40u << 20);
  ASSERT_LT(bytes.size(), 64u << 10);
  qorv::ZIP zip;
  const std::string path = archive(bytes);
  EXPECT_THAT(error_of([&] { zip.load(path); }),
              HasSubstr("Central directory records 0 (f0) and 1 (f1) overlap: f0 takes offsets 0x00000000 to at least"));
  EXPECT_TRUE(zip.entries().empty() || zip.memory_held() == 0);
}

struct OverlapCase {
  const char* what;
  std::function<ZipBytes()> make;
  const char* member;  // empty: the load refuses
  const char* error;
};

class ZipOverlap : public ZipMemory, public testing::WithParamInterface<OverlapCase> {};

TEST_P(ZipOverlap, DataOfOneRecordNeverServesAnother) {
  qorv::ZIP zip;
  const std::string path = archive(GetParam().make());
  if (*GetParam().member == '\0') {
    EXPECT_THAT(error_of([&] { zip.load(path); }), HasSubstr(GetParam().error));
    return;
  }
  zip.load(path);
  EXPECT_THAT(error_of([&] { zip.get_file(GetParam().member); }), HasSubstr(GetParam().error));
  EXPECT_EQ(zip.memory_held(), 0u);
}

ZipBytes second_header_inside_first_data() {
  // b's header lies inside a's stored data: what unpacks as a holds b.
  ZipBuilder zip;
  const ZipBytes inner(40, 'x');
  ZipBytes outer(30 + 1 + inner.size() + 30, 'o');
  const uint32_t a = zip.local("a", 0, outer);
  zip.record({"a", 0, k270test::crc_of(outer), static_cast<uint32_t>(outer.size()),
              static_cast<uint32_t>(outer.size()), a});
  zip.record({"b", 0, k270test::crc_of(inner), static_cast<uint32_t>(inner.size()),
              static_cast<uint32_t>(inner.size()), a + 40});
  return zip.finish();
}

ZipBytes same_header_in_reverse_order() {
  ZipBuilder zip;
  const ZipBytes data(100, 'd');
  const uint32_t at = zip.local("late", 0, ZipBytes(10, 'p'));
  const uint32_t shared = zip.local("d", 0, data);
  (void)at;
  zip.record({"second", 0, k270test::crc_of(data), 100, 100, shared});
  zip.record({"first", 0, k270test::crc_of(data), 100, 100, shared});
  return zip.finish();
}

ZipBytes long_local_extra_reaching_the_next_header() {
  // The directory's sizes leave room; only the local header's extra length
  // pushes a's data onto b's header.
  ZipBuilder zip;
  const ZipBytes data(10, 'a');
  const uint32_t a = zip.local("a", 0, data);
  const uint32_t b = zip.local("b", 0, data);
  zip.record({"a", 0, k270test::crc_of(data), 10, 10, a});
  zip.record({"b", 0, k270test::crc_of(data), 10, 10, b});
  ZipBytes bytes = zip.finish();
  bytes[a + 28] = 20;  // a's extra length: its data now begins inside b's header
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipOverlap,
    testing::Values(
        OverlapCase{"header_in_data", second_header_inside_first_data, "",
                    "Central directory records 0 (a) and 1 (b) overlap: a takes offsets 0x00000000 to at least "
                    "0x00000083, b begins at 0x00000028"},
        OverlapCase{"same_header", same_header_in_reverse_order, "",
                    "Central directory records 0 (second) and 1 (first) overlap"},
        OverlapCase{"local_extra", long_local_extra_reaching_the_next_header, "a",
                    "Data of a (0x0000000A bytes at offset 0x00000033) runs into the next record at offset "
                    "0x00000029"}),
    [](const testing::TestParamInfo<OverlapCase>& info) { return std::string(info.param.what); });

ZipBytes random_bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  ZipBytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A 4 MiB member that declares 4 GiB, within deflate's 1032:1 ratio.
ZipBytes member_declaring_4_gib() {
  const ZipBytes data = random_bytes(4u << 20, 7);
  const ZipBytes stream = k270test::raw_deflate(data);
  ZipBuilder zip;
  const uint32_t at = zip.local("big.bin", 8, stream);
  zip.record({"big.bin", 8, k270test::crc_of(data), static_cast<uint32_t>(stream.size()), 0xFFFFFFFFu, at});
  return zip.finish();
}

TEST_F(ZipMemory, ADeclaredSizeBeyondTheBoundIsRefusedBeforeUnpacking) {
  qorv::ZIP zip(archive(member_declaring_4_gib()));
  EXPECT_EQ(zip.memory_limit(), qorv::kZipDefaultMemoryLimit);
  EXPECT_THAT(error_of([&] { zip.get_file("big.bin"); }),
              HasSubstr("Entry big.bin unpacks to 0xFFFFFFFF bytes; with 0x00000000 bytes held, that passes the bound "
                        "of 0x40000000 bytes"));
  EXPECT_FALSE(zip.entries()[0].extracted);
}

TEST_F(ZipMemory, ALyingSizeCostsOnlyWhatReallyComesOut) {
  // With the bound lifted the lie is found by the content, after memory in
  // proportion to it (a whole 4 GiB would not even fit a 32-bit process).
  qorv::ZIP zip(archive(member_declaring_4_gib()));
  zip.set_memory_limit(UINT64_MAX);
  EXPECT_THAT(error_of([&] { zip.get_file("big.bin"); }),
              HasSubstr("ZIP Inflate Error: big.bin unpacks to 0x00400000 bytes, not 0xFFFFFFFF"));
  EXPECT_EQ(zip.memory_held(), 0u);
}

TEST_F(ZipMemory, EntriesHeldTogetherStayWithinTheBound) {
  ZipBuilder builder;
  const ZipBytes one = random_bytes(1000, 1), two = random_bytes(1000, 2), three = random_bytes(1000, 3);
  k270test::add_member(builder, "one", one, false);
  k270test::add_member(builder, "two", two, true);
  k270test::add_member(builder, "three", three, true);
  qorv::ZIP zip(archive(builder.finish()));
  zip.set_memory_limit(2500);
  ASSERT_NE(zip.get_file("one"), nullptr);
  ASSERT_NE(zip.get_file("two"), nullptr);
  EXPECT_EQ(zip.get_file("two")->data, two);
  EXPECT_EQ(zip.memory_held(), 2000u);
  EXPECT_THAT(error_of([&] { zip.get_file("three"); }),
              HasSubstr("Entry three unpacks to 0x000003E8 bytes; with 0x000007D0 bytes held, that passes the bound of "
                        "0x000009C4 bytes"));
  // Written to a file it is never held.
  const std::string target = folder_ / "three.bin";
  ASSERT_TRUE(zip.extract_to_file("three", target));
  EXPECT_EQ(k270test::read_bytes(target), three);
  EXPECT_EQ(zip.memory_held(), 2000u);
  // A new load starts with nothing held.
  zip.load(zip.path());
  EXPECT_EQ(zip.memory_held(), 0u);
  EXPECT_NE(zip.get_file("three"), nullptr);
}

TEST_F(ZipMemory, AGrownEntryHoldsExactlyItsSize) {
  // Highly compressible data starts in a small piece and grows to the end.
  ZipBuilder builder;
  ZipBytes data(5u << 20, 0);
  for (size_t i = 0; i < data.size(); i += 4096) data[i] = static_cast<uint8_t>(i >> 12);
  k270test::add_member(builder, "sparse.bin", data, true);
  qorv::ZIP zip(archive(builder.finish()));
  const qorv::ZipEntry* entry = zip.get_file("sparse.bin");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->data.size(), data.size());
  EXPECT_TRUE(entry->data == data);
  EXPECT_EQ(zip.memory_held(), data.size());
}

}  // namespace
