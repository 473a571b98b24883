/*
 * Reads sample FLS2 images into a model, saves the model, and repeats both steps on the saved file
 * to show that the second pass changes nothing. Each case builds its image when its test runs; the
 * test then compares the two written files byte for byte, the two models, and the checksums inside
 * the first written file. The checksum pass is needed because two copies could agree and still
 * carry the same wrong value.
 */
#include "Fls2Parser.h"

#include "file_test_helpers.h"
#include "fls2_fixture.h"
#include "fls2_model_compare.h"
#include "fls2_samples.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using k270test::Bytes;
using k270test::Fls2Image;
using k270test::get32;
using k270test::pattern;
using k270test::read_bytes;
using qorv::fls::Fls2Parser;
using qorv::fls::FlsMetaFile;

struct RoundTripCase {
  const char* name;
  std::function<Bytes()> make;
};
class Fls2RoundTripTest : public testing::TestWithParam<RoundTripCase> {
 protected:
  k270test::TempFolder folder_;
};

// Images carry a hardware element: the writer always writes one, so a model
// read from an image without it would gain a chip name on the way round.

// Checks every checksum of a written stream against the data it covers.
void expect_checksums_match(const Bytes& bytes) {
  for (const auto& element : k270test::walk(bytes)) {
    const size_t body = element.offset + 12;
    // Checksum and length sit at different places by element type. After the 12-byte element
    // header, download data has 28 bytes of fields before its payload and an injected file has 20,
    // so 7 bytes of download data make an element of 12 + 28 + 7 = 47 bytes.
    if (element.type == 12) {
      const uint32_t length = get32(bytes, body + 16);
      EXPECT_EQ(element.size, 12u + 28u + length);
      EXPECT_EQ(get32(bytes, body + 12), k270test::xor16_of(&bytes[body + 28], length))
          << "download data at " << element.offset;
    } else if (element.type == 18 || element.type == 19 || element.type == 31 || element.type == 32) {
      const uint32_t length = get32(bytes, body + 8);
      EXPECT_EQ(get32(bytes, body), k270test::xor16_of(&bytes[body + 20], length))
          << "injected file at " << element.offset;
    }
  }
}

TEST_P(Fls2RoundTripTest, ReadWriteReadWriteIsStable) {
  const std::string original = folder_ / "original.fls";
  const std::string first_copy = folder_ / "first.fls";
  const std::string second_copy = folder_ / "second.fls";
  k270test::write_bytes(original, GetParam().make());

  FlsMetaFile first;
  Fls2Parser(first, original, 0);
  Fls2Parser::save(first, first_copy, 0);
  FlsMetaFile second;
  Fls2Parser(second, first_copy, 0);
  Fls2Parser::save(second, second_copy, 0);

  // The copies are compared with each other and not with the original, because the writer adds
  // elements of its own: the Minimal image holds just hardware and an end marker, yet even an
  // empty model is saved with a row of fixed elements.
  const Bytes written = read_bytes(first_copy);
  EXPECT_EQ(written, read_bytes(second_copy));
  k270test::expect_same_model(first, second);
  expect_checksums_match(written);
}

Bytes odd_lengths() {
  Fls2Image image;
  image.hardware(1, 0, 0, 2);
  image.toc({{0, 4, "odd.fls"}});
  image.injected(19, pattern(3, 1));
  image.download_data(0, 0, pattern(1, 2));
  image.download_data(0, 1, pattern(7, 3));
  image.download_data(0, 2, pattern(2, 4));
  // The load map entries repeat the data lengths 1, 7 and 2 in region order; change them together
  // with the data above.
  image.sec_pack(0, 4, {{0x100, 1, 1, 0}, {0x200, 7, 7, 0}, {0x300, 2, 2, 0}});
  image.end();
  return image.bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Images, Fls2RoundTripTest,
    testing::Values(RoundTripCase {"Minimal",
                                   [] {
                                     Fls2Image image;
                                     image.hardware(0, 0, 0, 0);
                                     image.end();
                                     return image.bytes;
                                   }},
                    RoundTripCase {"SeveralFilesAndRegions", [] { return k270test::full_image().bytes; }},
                    RoundTripCase {"FfcWrapped", [] { return k270test::full_image(k270test::ffc_prefix()).bytes; }},
                    RoundTripCase {"NandBinary", [] { return k270test::nand_bin_image(37); }},
                    RoundTripCase {"OddLengths", odd_lengths}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

}  // namespace
