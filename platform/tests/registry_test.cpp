/*
 * Checks the registry wrapper on one scratch key under the current user: typed values, listing and
 * deleting subkeys, and access rights. The fixture deletes that key before and after each test,
 * and off Windows it first points the registry at a temporary folder. Values are written through a
 * handle from registry_create and read back through a second one from registry_open, so the
 * comparison covers what was stored and not what a handle remembers.
 */
#include "platform/registry.h"

#include "platform/stand_in_root.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

namespace {

using platform::RegistryKey;
using platform::RegistryRoot;

const char* const kTestKey = "Software\\K270Tests\\Registry";

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    platform::set_stand_in_root(root_.path().string());
#endif
    platform::registry_delete_tree(RegistryRoot::current_user, kTestKey);
  }
  void TearDown() override { platform::registry_delete_tree(RegistryRoot::current_user, kTestKey); }
  k270test::TempFolder root_;
};

TEST_F(RegistryTest, ValuesRoundTripByType) {
  RegistryKey key;
  ASSERT_EQ(platform::registry_create(RegistryRoot::current_user, kTestKey, key), platform::kRegistryOk);
  ASSERT_EQ(platform::registry_set_dword(key, "Enabled", 0xFFFFFFFFu), platform::kRegistryOk);
  ASSERT_EQ(platform::registry_set_string(key, "Name", "tab\there\\and\nline"), platform::kRegistryOk);
  ASSERT_EQ(platform::registry_set_multi_string(key, "Ids", {"PCI\\VEN_8086&DEV_7360", "PCI\\VEN_8086"}),
            platform::kRegistryOk);
  ASSERT_EQ(platform::registry_set_dword(key, "Enabled", 0), platform::kRegistryOk);  // overwritten, not added

  RegistryKey read;
  // The path is spelled in another case than at creation, so this open succeeds only if key names
  // are matched without regard to case.
  ASSERT_EQ(platform::registry_open(RegistryRoot::current_user, "SOFTWARE\\k270tests\\REGISTRY",
                                    platform::kRegistryRead, read),
            platform::kRegistryOk);
  // Starts at 7, a value never written, so the 0 expected below can only come from the read.
  uint32_t number = 7;
  EXPECT_EQ(platform::registry_get_dword(read, "enabled", number), platform::kRegistryOk);
  EXPECT_EQ(number, 0u);
  std::string text;
  EXPECT_EQ(platform::registry_get_string(read, "Name", text), platform::kRegistryOk);
  EXPECT_EQ(text, "tab\there\\and\nline");
  std::vector<std::string> items;
  EXPECT_EQ(platform::registry_get_multi_string(read, "Ids", items), platform::kRegistryOk);
  EXPECT_EQ(items, (std::vector<std::string>{"PCI\\VEN_8086&DEV_7360", "PCI\\VEN_8086"}));
  // A value read as another type is not there.
  EXPECT_NE(platform::registry_get_dword(read, "Name", number), platform::kRegistryOk);
  EXPECT_NE(platform::registry_get_string(read, "Missing", text), platform::kRegistryOk);
}

// Creating "c\\deep" also creates c on the way, and the listing gives direct children only, hence
// "c" without "deep". The order ignores case: by byte value "GNSS" would come first, as 'G' is
// 0x47 and 'a' is 0x61.
TEST_F(RegistryTest, SubkeysEnumerateInNameOrderAndDeleteWithTheirTree) {
  for (const char* name : {"b", "GNSS", "a", "c\\deep"}) {
    RegistryKey key;
    ASSERT_EQ(platform::registry_create(RegistryRoot::current_user, std::string(kTestKey) + "\\" + name, key),
              platform::kRegistryOk);
  }
  RegistryKey parent;
  ASSERT_EQ(platform::registry_open(RegistryRoot::current_user, kTestKey, platform::kRegistryRead, parent),
            platform::kRegistryOk);
  std::vector<std::string> names;
  std::string name;
  uint32_t index = 0;
  long result = 0;
  // Every result other than success ends the loop, so the check after it is what tells the end of
  // the list from an error.
  while ((result = platform::registry_enum_subkey(parent, index++, name)) == platform::kRegistryOk) {
    names.push_back(name);
  }
  EXPECT_EQ(result, platform::kRegistryNoMoreItems);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "GNSS"}));

  RegistryKey deep;
  EXPECT_EQ(platform::registry_open(parent, "C\\Deep", platform::kRegistryRead, deep), platform::kRegistryOk);
  // The handles parent and deep are still open here, and the delete has to succeed all the same.
  EXPECT_EQ(platform::registry_delete_tree(RegistryRoot::current_user, kTestKey), platform::kRegistryOk);
  RegistryKey gone;
  EXPECT_EQ(platform::registry_open(RegistryRoot::current_user, kTestKey, platform::kRegistryRead, gone),
            platform::kRegistryNotFound);
  // Deleting a tree that is already gone counts as success, so the fixture can delete without
  // first asking whether the key exists.
  EXPECT_EQ(platform::registry_delete_tree(RegistryRoot::current_user, kTestKey), platform::kRegistryOk);
}

TEST_F(RegistryTest, ReadOnlyOpenRefusesWrites) {
  RegistryKey key;
  ASSERT_EQ(platform::registry_create(RegistryRoot::current_user, kTestKey, key), platform::kRegistryOk);
  RegistryKey read;
  ASSERT_EQ(platform::registry_open(RegistryRoot::current_user, kTestKey, platform::kRegistryRead, read),
            platform::kRegistryOk);
  // The key itself is writable through the first handle, so the refusal must come from the rights
  // this second handle was opened with.
  EXPECT_NE(platform::registry_set_dword(read, "Enabled", 1), platform::kRegistryOk);
}

}  // namespace
