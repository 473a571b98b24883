// The flasher's output as it comes through the pipe, in pieces cut anywhere,
// and the Windows quoting of its command line.
#include "FlasherOutput.h"
#include "WindowsCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using T = FlasherTrigger;

// One watcher takes all the pieces of a case, so an unfinished line carries over from one Feed to
// the next; with a new watcher for each piece, "Please reboot your ph" and "one device" would not
// be joined. The triggers are kept in the order they are reported, so the comparison covers order
// as well as number.
std::vector<T> FeedAll(const std::vector<std::string>& pieces) {
  FlasherOutputWatcher watcher;
  std::vector<T> seen;
  for (const std::string& piece : pieces) {
    for (T trigger : watcher.Feed(piece.data(), piece.size())) seen.push_back(trigger);
  }
  return seen;
}

TEST(FlasherOutput, TriggersAreSeenWhereverThePiecesAreCut) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<T> triggers;
  };
  // A line end closes the match: "Device synch" and "ronized" on two lines give nothing, while
  // "Success" reported once on a line may be reported again on the next. Within one line the
  // result follows the watcher's own order, not the text's: "failed after Success" gives success
  // first.
  const Case cases[] = {
      {"whole lines", {"Please reboot your phone device\r\n", "Device synchronized\n"}, {T::reboot, T::synchronized}},
      {"cut inside a trigger", {"Please reboot your ph", "one device\r\n"}, {T::reboot}},
      {"one byte at a time", {"D", "o", "w", "n", "l", "o", "a", "d", "i", "n", "g", " ", "f", "i", "l", "e", "s", " ",
                              "(", "1", ")", "\n"}, {T::downloading}},
      {"a line not ended yet", {"Please reboot your phone device"}, {T::reboot}},
      {"the end of one line and the start of the next", {"Downloading files (1", ")\r\nSucc", "ess\r\nTotal time", " was 12s\r\n"},
       {T::downloading, T::success, T::finished}},
      {"a second file is not the first", {"Downloading files (2)\n"}, {}},
      {"once per line however often it grows", {"Success", " and ", "Success\n", "Success\n"}, {T::success, T::success}},
      {"across a line end it is no trigger", {"Device synch\r\nronized\n"}, {}},
      {"failure", {"Flash ", "fai", "led: timeout\n"}, {T::failed}},
      {"case counts", {"success\nFAILED\n"}, {}},
      {"two in one line, in the road's order", {"failed after Success\n"}, {T::success, T::failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FeedAll(c.pieces), c.triggers);
  }
}

// 5000 dots come without a line end, then 4090 more and "Total ti", 4098 bytes in that piece. Only
// the last six bytes, "me was", complete the trigger, so however much of a long line is let go,
// its last eight characters must still be there for the next Feed.
TEST(FlasherOutput, AnEndlessLineIsStillWatchedAcrossItsCuts) {
  FlasherOutputWatcher watcher;
  const std::string filler(5000, '.');
  EXPECT_TRUE(watcher.Feed(filler.data(), filler.size()).empty());
  const std::string trigger = std::string(4090, '.') + "Total ti";
  EXPECT_TRUE(watcher.Feed(trigger.data(), trigger.size()).empty());
  EXPECT_EQ(watcher.Feed("me was", 6), std::vector<T>{T::finished});
}

TEST(WindowsCommandLine, ArgumentsReadBackUnchanged) {
  struct Case {
    std::wstring argument;
    bool always;
    std::wstring quoted;
  };
  const Case cases[] = {
      {L"COM12", false, L"COM12"},
      {L"--boot-timeout", false, L"--boot-timeout"},
      {L"", false, L"\"\""},
      {L"two words", false, L"\"two words\""},
      {L"C:\\Program Files (x86)\\Zoltary\\Sparkport.inf", true, L"\"C:\\Program Files (x86)\\Zoltary\\Sparkport.inf\""},
      {L"C:\\a\\", true, L"\"C:\\a\\\\\""},
      {L"say \"hi\"", false, L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", false, L"\"a\\\\\\\"b\""},
      {L"a\\\\b", false, L"a\\\\b"},
      {L"tab\there", false, L"\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.argument, c.always), c.quoted);
  EXPECT_EQ(JoinWindowsArguments({L"--boot-timeout", L"30000", L"-c", L"USB1", L"COM7"}),
            L"--boot-timeout 30000 -c USB1 COM7");
}

}  // namespace
