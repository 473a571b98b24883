// The access code is a setting: the product's unless the registry holds a
// well-formed one.
#include "ProductSettings.h"
#include "SecuritySettings.h"

#include "platform/registry.h"
#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(SecuritySettings, CodeTextForm) {
  // Eight bytes pass, each a lower-case 0x and two hex digits of either case, joined by single
  // commas. Each failing row breaks this once: seven bytes, a trailing comma, a semicolon, 0X, a
  // G, a bracket for a digit, no text.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88", true},
      {"0xaa,0xBB,0x0c,0xD0,0x00,0xff,0x10,0x01", true},
      {"0x11,0x22,0x33,0x44,0x55,0x66,0x77", false},
      {"0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88,", false},
      {"0x11;0x22,0x33,0x44,0x55,0x66,0x77,0x88", false},
      {"0X11,0x22,0x33,0x44,0x55,0x66,0x77,0x88", false},
      {"0x1G,0x22,0x33,0x44,0x55,0x66,0x77,0x88", false},
      {"0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x8})", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAccessCodeText(c.text), c.ok) << c.text;
}

TEST(SecuritySettings, TheRegistryOverridesAWellFormedCodeOnly) {
  k270test::TempFolder root;
  platform::set_stand_in_root(root.path().string());
  // Starts true, so the false expected below proves that the load writes the flag even when the
  // registry holds no code.
  bool from_registry = true;
  EXPECT_EQ(LoadSecuritySettings(&from_registry).access_code, DefaultAccessCode());
  EXPECT_FALSE(from_registry);

  platform::RegistryKey key;
  ASSERT_EQ(platform::registry_create(platform::RegistryRoot::local_machine, kAccessCodeKey, key), 0);
  ASSERT_EQ(platform::registry_set_string(key, kAccessCodeValue, "0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88"), 0);
  SecuritySettings settings = LoadSecuritySettings(&from_registry);
  EXPECT_EQ(settings.access_code, "0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88");
  EXPECT_TRUE(from_registry);
  EXPECT_EQ(settings.plain_tag, PlainHardwareTag());

  // Text that would change the command is not taken.
  ASSERT_EQ(platform::registry_set_string(key, kAccessCodeValue, "0x11})\r\nat+cfun=0\r\n"), 0);
  EXPECT_EQ(LoadSecuritySettings(&from_registry).access_code, DefaultAccessCode());
  EXPECT_FALSE(from_registry);
  platform::set_stand_in_root("");
}

TEST(SecuritySettings, TagListsHaveTwentyDecimalBytes) {
  for (const std::string& tag : {PlainHardwareTag(), SecureHardwareTag()}) {
    ASSERT_GE(tag.size(), 2u);
    EXPECT_EQ(tag.front(), '{');
    EXPECT_EQ(tag.back(), '}');
    int values = 0;
    size_t start = 1;
    // A comma or the closing brace ends a value: in {7,1} the comma at 2 yields 7 and moves start
    // to 3, then the brace at 4 yields 1.
    for (size_t at = 1; at < tag.size(); ++at) {
      if (tag[at] != ',' && tag[at] != '}') continue;
      const std::string value = tag.substr(start, at - start);
      EXPECT_FALSE(value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos);
      EXPECT_LE(std::stoi(value), 255);
      ++values;
      start = at + 1;
    }
    EXPECT_EQ(values, 20);
  }
  EXPECT_NE(PlainHardwareTag(), SecureHardwareTag());
}

}  // namespace
