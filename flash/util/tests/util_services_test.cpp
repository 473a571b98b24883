/*
 * Exercises small shared services at their edges: hex dumps, path joining, zero-filled allocation,
 * OS version and error texts, and the self test. Several write into buffers owned by the caller,
 * so the tests look at truncation, at guard bytes and at what is left in the buffer after a
 * failure. Most calls stand alone; the self test goes through the engine hooks, which the test
 * swaps in and restores itself.
 */
#include "util_hex.h"
#include "util_hooks.h"
#include "util_mem.h"
#include "util_os.h"
#include "util_path.h"
#include "util_self_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(HexDumpTest, WritesUpperCaseBytesWithSingleSpaces) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xff};
  EXPECT_STREQ(hex_dump(bytes, 4), "00 AB 7F FF");
  EXPECT_STREQ(hex_dump(bytes, 0), "");
}

TEST(HexDumpTest, LimitIs170Bytes) {
  std::vector<uint8_t> bytes(171, 0x5A);
  const char* text = hex_dump(bytes.data(), 170);
  ASSERT_NE(text, nullptr);
  // Two digits per byte and a space between bytes: 170 * 3 - 1 = 509 characters, or 510 with the
  // NUL.
  EXPECT_EQ(std::strlen(text), 509u);
  EXPECT_EQ(hex_dump(bytes.data(), 171), nullptr);
  // The shared text is emptied, so a stale dump cannot be printed.
  EXPECT_STREQ(text, "");
}

struct PathCase {
  const char* path;
  const char* name;
  const char* expected;
};

class PathAppendTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathAppendTest, JoinsWithOneSeparator) {
  // path_append is given no size, so a caller's buffer must hold kPathAppendSize bytes however
  // short the path is.
  char path[kPathAppendSize];
  std::strcpy(path, GetParam().path);
  path_append(path, GetParam().name);
  EXPECT_STREQ(path, GetParam().expected);
}

// One separator is dropped from each side of the joint and one is put in. A slash already ending
// the path is kept as a slash; otherwise a backslash is added. An empty path gets no separator, a
// null name still gets one, and a name with two leading backslashes loses only one, so "dir" and
// "\\x" keep two in the result.
INSTANTIATE_TEST_SUITE_P(Cases, PathAppendTest,
                         ::testing::Values(PathCase{"c:\\dir", "file", "c:\\dir\\file"},
                                           PathCase{"c:\\dir\\", "\\file", "c:\\dir\\file"},
                                           PathCase{"/tmp/", "/file", "/tmp/file"},
                                           PathCase{"", "file", "file"},
                                           PathCase{"dir", nullptr, "dir\\"},
                                           PathCase{"dir", "\\\\x", "dir\\\\x"}));

TEST(PathAppendTest, StaysWithinTheBuffer) {
  char path[kPathAppendSize + 8];
  // The text leaves room for two more characters and the NUL, while a separator and "name" need
  // five, so the join has to be cut. The array is longer than the limit so that the guard byte can
  // be checked legally.
  std::memset(path, 'a', kPathAppendSize - 3);
  path[kPathAppendSize - 3] = '\0';
  path[kPathAppendSize] = '#';  // guard past the buffer
  path_append(path, "name");
  EXPECT_LT(std::strlen(path), kPathAppendSize);
  EXPECT_EQ(path[kPathAppendSize], '#');
  path_append(nullptr, "name");  // no crash
}

TEST(MemTest, BlocksAreZeroFilledAndNullIsRefused) {
  auto* block = static_cast<uint8_t*>(MEM_malloc(64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
  EXPECT_EQ(MEM_free(block), 0);
  // The result is a status: 0 for a freed block, 1 for null.
  EXPECT_EQ(MEM_free(nullptr), 1);
}

// Sanitizers end the process on an impossible request instead of failing it.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define K270_SANITIZED_ALLOCATOR 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(K270_SANITIZED_ALLOCATOR)
TEST(MemTest, ExhaustedMemoryFailsTheCallNotTheProcess) {
  // Half the address range cannot be granted, and the call must return null instead of throwing.
  EXPECT_EQ(MEM_malloc(static_cast<size_t>(-1) / 2), nullptr);
}
#endif

struct OsNameCase {
  unsigned long platform_id, major, minor, build;
  const char* expected;
};

class OsNameTest : public ::testing::TestWithParam<OsNameCase> {};

TEST_P(OsNameTest, NamesKnownVersionsAndNumbersTheRest) {
  const OsNameCase& c = GetParam();
  char name[64];
  os_name_for(c.platform_id, c.major, c.minor, c.build, name, sizeof(name));
  EXPECT_STREQ(name, c.expected);
}

// The platform id takes part in the match: 6.1 is Windows 7 under platform 2 but only numbers
// under platform 1. In the numbered form each value is followed by an "l", in the order platform,
// major, minor, build.
INSTANTIATE_TEST_SUITE_P(Cases, OsNameTest,
                         ::testing::Values(OsNameCase{1, 4, 10, 0, "Win98"}, OsNameCase{2, 5, 2, 0, "Win2003 Server"},
                                           OsNameCase{2, 6, 1, 7601, "Windows 7"},
                                           OsNameCase{2, 10, 0, 19045, "2l.10l.0l.19045l"},
                                           OsNameCase{1, 6, 1, 0, "1l.6l.1l.0l"}));

TEST(OsNameTest, CutsToTheCallersSize) {
  char name[6];
  // Six bytes hold five letters and the NUL. Build 0 still gives the Windows 7 name, so the build
  // does not decide it.
  os_name_for(2, 6, 1, 0, name, sizeof(name));
  EXPECT_STREQ(name, "Windo");
}

TEST(OsServicesTest, MissingFilesGiveNotAvailable) {
  char version[kSystemFileVersionSize];
  EXPECT_FALSE(get_system_file_version("no-such-driver-k270.sys", version));
  EXPECT_STREQ(version, "N/A");
  // Filled beforehand so that the empty string below proves the failed call cleared it.
  char text[kVersionStringSize] = "stale";
  EXPECT_FALSE(get_version_string(text, "no-such-file-k270.dll", "FileVersion"));
  EXPECT_STREQ(text, "");
}

TEST(OsServicesTest, ErrorTextIsAlwaysFilled) {
  // Windows knows code 2; the posix stand-in has no table.
  const std::string text = os_error_text(0x10002);
  EXPECT_FALSE(text.empty());
#ifndef _WIN32
  EXPECT_EQ(text, "Unknown OS API error code: 2");
#endif
}

// Starts at -1, which no uint8_t channel can produce, so a close call that never comes is told
// apart from closing channel 0.
int g_closed_channel = -1;
void record_close(uint8_t channel) { g_closed_channel = channel; }

TEST(SelfTest, RunsEveryServiceAndClosesWinUsbChannelZero) {
  UtilEngineHooks hooks;
  hooks.winusb_close = record_close;
  const UtilEngineHooks previous = util_set_engine_hooks(hooks);
  EXPECT_TRUE(run_self_test());
  EXPECT_EQ(g_closed_channel, 0);
  // No fixture does this here. The checks above are EXPECT, not ASSERT, so a failure still reaches
  // the restore.
  util_set_engine_hooks(previous);
}

}  // namespace
