// The built-in boot images: which selection gets which image, each with its
// length and an XOR that matches its checksum byte.
#include "boot/legacy/builtin_images.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Use = BuiltinImageUse;

// One selection and what it should give. The rows are filled by position, so the field order
// matters; the table of refused selections leaves the last two values at 0 and does not read them.
struct Case {
  Use use;
  uint8_t platform;
  uint8_t technology;
  uint8_t chip;
  uint32_t length;
  uint8_t checksum;
};

// Platform 9 with technology 2 appears with chips 100 and 228 because they pick different images
// that share length and checksum. Chip 80 and another chip are both tried where the choice hangs
// on it.
const Case kCases[] = {
    {Use::legacy_boot_code, 8, 0, 0, 492, 230},     {Use::legacy_boot_code, 11, 0, 0, 526, 241},
    {Use::legacy_boot_code, 13, 0, 0, 526, 187},    {Use::legacy_boot_code, 1, 0, 0, 255, 255},
    {Use::legacy_boot_code, 7, 0, 0, 255, 255},     {Use::legacy_ebl_loader, 8, 0, 0, 29698, 0x55},
    {Use::legacy_ebl_loader, 11, 0, 0, 31996, 0x5E}, {Use::legacy_ebl_loader, 13, 0, 0, 42832, 0x31},
    {Use::legacy_ebl_loader, 1, 0, 0, 32768, 0x20}, {Use::psi, 2, 0, 0, 16584, 0},
    {Use::psi, 5, 0, 0, 3988, 187},                 {Use::psi, 6, 0, 0, 6780, 234},
    {Use::psi, 9, 2, 100, 4764, 187},               {Use::psi, 9, 2, 228, 4764, 187},
    {Use::psi, 9, 1, 225, 4940, 29},                {Use::psi, 9, 1, 226, 4940, 21},
    {Use::psi, 10, 0, 80, 6072, 57},                {Use::psi, 14, 0, 81, 6296, 76},
    {Use::psi, 12, 0, 0, 20200, 123},               {Use::ebl, 5, 0, 0, 35748, 186},
    {Use::ebl, 6, 1, 0, 85260, 128},                {Use::ebl, 6, 2, 0, 26808, 133},
    {Use::ebl, 9, 0, 0, 37136, 229},                {Use::ebl, 10, 0, 80, 34904, 138},
    {Use::ebl, 36, 0, 7, 35384, 143},               {Use::ebl, 12, 0, 0, 41080, 180},
};

TEST(BuiltinImages, EachSelectionGetsItsLengthAndChecksum) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "use " << static_cast<int>(c.use) << " platform " << int(c.platform)
                                    << " technology " << int(c.technology) << " chip " << int(c.chip));
    BuiltinImage image;
    // Asserted, not expected: on a refusal image keeps its null data and the loop below would have
    // nothing to read.
    ASSERT_TRUE(builtin_image(c.use, c.platform, c.technology, c.chip, image));
    EXPECT_EQ(image.length, c.length);
    EXPECT_EQ(image.checksum, c.checksum);
    ASSERT_NE(image.data, nullptr);
    // The XOR is worked out again from the bytes, since the checksum field is copied from the
    // selection table and would match even if the image did not.
    uint8_t x = 0;
    for (uint32_t i = 0; i < image.length; ++i) x ^= image.data[i];
    EXPECT_EQ(x, c.checksum);
  }
}

// Platform 9 with technology 1 has a PSI for chips 225 and 226 only, so 227 is refused here
// although technology 2 accepts it.
TEST(BuiltinImages, PlatformsWithoutAnImageGetNone) {
  const Case cases[] = {
      {Use::legacy_boot_code, 20, 0, 0, 0, 0}, {Use::legacy_ebl_loader, 9, 0, 0, 0, 0},
      {Use::psi, 9, 1, 227, 0, 0},             {Use::psi, 20, 0, 0, 0, 0},
      {Use::ebl, 2, 0, 0, 0, 0},               {Use::ebl, 15, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BuiltinImage image;
    EXPECT_FALSE(builtin_image(c.use, c.platform, c.technology, c.chip, image)) << int(c.platform);
  }
}

TEST(BuiltinImages, TheTwoPlatform9PsisOfOneSizeAreDifferentImages) {
  BuiltinImage by_chip, other;
  // Chip 227 lies in 226 to 230 and gets image id 4, chip 200 gets id 3. The id feeds the byte
  // pattern and the cache key, so equal length and checksum must not make them one image.
  ASSERT_TRUE(builtin_image(Use::psi, 9, 2, 227, by_chip));
  ASSERT_TRUE(builtin_image(Use::psi, 9, 2, 200, other));
  EXPECT_EQ(by_chip.length, other.length);
  EXPECT_NE(std::vector<uint8_t>(by_chip.data, by_chip.data + by_chip.length),
            std::vector<uint8_t>(other.data, other.data + other.length));
}

TEST(BuiltinImages, LegacyLengthsFitTheirLengthFields) {
  // One length byte on platforms 1 and 7, 16 bits elsewhere on the old road.
  for (uint8_t platform : {1, 7}) {
    BuiltinImage image;
    ASSERT_TRUE(builtin_image(Use::legacy_boot_code, platform, 0, 0, image));
    // The image is 255 bytes long, exactly the most one length byte can carry.
    EXPECT_LE(image.length, 0xFFu);
  }
  for (uint8_t platform : {1, 7, 8, 11, 13}) {
    BuiltinImage image;
    ASSERT_TRUE(builtin_image(Use::legacy_ebl_loader, platform, 0, 0, image));
    EXPECT_LE(image.length, 0xFFFFu);
  }
}

}  // namespace
