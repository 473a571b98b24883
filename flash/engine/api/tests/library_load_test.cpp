// Burnkit loaded by name as a host loads it: the export table holds exactly
// the host's names, undecorated, and calls through the bound functions
// reach the started library.
#include "burnkit/burnkit_api.h"
#include "export_names.h"
#include "loaded_burnkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace k270test {
namespace {

using Handle = LibraryHandle;

#ifdef _WIN32
// The names in the module's export directory.
std::vector<std::string> exported_names(Handle library) {
  // A loaded module's handle is the address its image is mapped at, and the header offsets count
  // from there, so the table is read in place from memory rather than from the file.
  const auto* base = reinterpret_cast<const uint8_t*>(library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // IMAGE_NT_HEADERS has the bitness of this build, which fits because a process can only load a
  // library of its own bitness.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* directory = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  std::vector<std::string> out;
  // AddressOfNames holds offsets of the strings, not pointers, so each one needs the base added.
  // An export that has only an ordinal has no entry here.
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) out.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  return out;
}
#endif

class LoadedLibrary : public testing::Test {
 protected:
  void SetUp() override {
    library_ = load_burnkit();
    ASSERT_NE(library_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when the assertion in SetUp fails, so the handle can still be null.
    if (library_ != nullptr) unload_burnkit(library_);
  }
  // Nothing checks Function against the real export: the caller must spell out the exact signature
  // and calling convention.
  template <typename Function>
  Function function(const char* name) {
    return bound<Function>(library_, name);
  }
  Handle library_ = nullptr;
};

TEST_F(LoadedLibrary, EveryHostNameBindsUndecorated) {
  for (const char* name : kBurnkitExportNames) EXPECT_NE(bind_export(library_, name), nullptr) << name;
}

#ifdef _WIN32
TEST_F(LoadedLibrary, TheExportTableHoldsExactlyTheHostNames) {
  // Both lists are sorted because the vectors compare element by element; a missing, extra or
  // repeated name then fails.
  std::vector<std::string> names = exported_names(library_);
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected(kBurnkitExportNames.begin(), kBurnkitExportNames.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
}
#endif

TEST_F(LoadedLibrary, CallsReachTheStartedLibrary) {
  auto next_free = function<int(OBRN_API_CALL*)()>("OBRN_get_next_free_channel");
  auto open = function<int(OBRN_API_CALL*)(uint8_t, const char*, const char*, uint32_t, char*)>(
      "OBRN_DL_open_comm_port");
  auto close = function<int(OBRN_API_CALL*)(uint8_t, char*)>("OBRN_DL_close_comm_port");
  auto items = function<int(OBRN_API_CALL*)(const char*, uint32_t*)>("OBRN_DL_TOC_get_nof_items");
  ASSERT_TRUE(next_free && open && close && items);
  EXPECT_EQ(next_free(), 1);
  char status[500] = "stale";
  // No job handler yet: the open is refused with a text, and counted.
  EXPECT_EQ(open(2, "COM2", "COM2", 115200, status), 1);
  EXPECT_STRNE(status, "");
  // The answer follows the number of opens, not the channel numbers: channel 2 was asked for,
  // channel 1 never was, and one counted open still gives 2.
  EXPECT_EQ(next_free(), 2);
  close(2, status);
  EXPECT_EQ(next_free(), 1);
  // Starting from 5 shows that the failing call itself writes the 0.
  uint32_t count = 5;
  EXPECT_EQ(items("no-such-file.fls", &count), 1);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace k270test
