// Scanning one read's bytes for the expected reply or an "ERROR" line.
#include "ReplyScan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using portkeep::ReplyScan;

// The received bytes are a std::string because one case holds a zero byte, which a plain C string
// would end at.
struct ScanCase {
  const char* name;
  std::string received;
  const char* pattern;
  ReplyScan result;
};

TEST(ReplyScan, LineByLine) {
  // Sized so that the cut of a long line falls inside "OKAY": 1020 x and "OKA" fill a piece of
  // 1023 bytes, and "Y" is left as the next line. Changing the length moves the cut and breaks
  // both long-line cases.
  const std::string long_line(1020, 'x');
  // Lines are judged in order and the first that decides wins; on one and the same line ERROR goes
  // before the pattern. The zero-byte case gives its length of 7 explicitly, since the literal
  // would otherwise end at its first byte.
  const ScanCase cases[] = {
      {"match inside a line", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n", "CSQ", ReplyScan::matched},
      {"case counts", "\r\nok\r\n", "OK", ReplyScan::nothing},
      {"ERROR before the match", "\r\n+CME ERROR: 10\r\n\r\nOK\r\n", "OK", ReplyScan::error},
      {"match before a later ERROR", "\r\nOK\r\n\r\nERROR\r\n", "OK", ReplyScan::matched},
      {"ERROR and the pattern on one line", "\r\nERROR OK\r\n", "OK", ReplyScan::error},
      {"nothing decides", "\r\n+CGMR: 18500\r\n", "OK", ReplyScan::nothing},
      {"line end is cut before the scan", "\r\nOK\r\n", "OK$", ReplyScan::matched},
      {"a pattern never spans two lines", "\r\nCONN\r\nECT\r\n", "CONN\\s*ECT", ReplyScan::nothing},
      {"a piece without a line end is scanned", "\r\nCONNECT 150", "CONNECT", ReplyScan::matched},
      {"a piece of an answer does not match the whole", "\r\nCONN", "CONNECT", ReplyScan::nothing},
      {"empty read", "", "OK", ReplyScan::nothing},
      {"text after a long line's cut is a line of its own", long_line + "OKAY\r\n", "^Y$", ReplyScan::matched},
      {"a pattern across a long line's cut is not found", long_line + "OKAY\r\n", "xOKAY", ReplyScan::nothing},
      {"bytes past a zero byte are scanned", std::string("\0\r\nOK\r\n", 7), "OK", ReplyScan::matched},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    boost::regex pattern;
    ASSERT_TRUE(portkeep::compile_pattern(c.pattern, pattern));
    EXPECT_EQ(portkeep::scan_reply(c.received, &pattern), c.result);
  }
}

TEST(ReplyScan, InvalidPatternNeverMatchesButERRORStillCounts) {
  boost::regex pattern;
  EXPECT_FALSE(portkeep::compile_pattern("OK(", pattern));
  EXPECT_FALSE(portkeep::compile_pattern("[", pattern));
  // A null pattern stands for one that did not compile. The reply holds the very text of the bad
  // pattern, to show that it is not searched for literally either.
  EXPECT_EQ(portkeep::scan_reply("\r\nOK(\r\n", nullptr), ReplyScan::nothing);
  EXPECT_EQ(portkeep::scan_reply("\r\nERROR\r\n", nullptr), ReplyScan::error);
}

}  // namespace
