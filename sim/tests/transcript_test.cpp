// The transcript a module shares with other processes: commands before
// their replies, and the check that no exchange was entered by another
// process.
#include "sim/AtModule.h"
#include "sim/TranscriptCheck.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace {

// The reply is handed over first on its own thread, and the pause gives it time to get there
// before the command. The file must still show the command first, so record_reply has to hold back
// until the command is written.
TEST(Transcript, AReplyUnderWayBeforeItsCommandIsRecordedComesSecond) {
  k270test::TempFolder folder;
  sim::AtModule module;
  module.set_transcript_file(folder / "transcript.txt");
  std::thread delivery([&] { module.record_reply("\r\nOK\r\n"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  module.record_command("AT\r\n");
  delivery.join();
  std::ifstream in(folder / "transcript.txt");
  std::string pid, ms, first, second;
  // Reads the first line's process, time and kind, then the rest of that line into pid, which
  // serves only as a place to discard it.
  std::getline(in >> pid >> ms >> first, pid);
  in >> pid >> ms >> second;
  EXPECT_EQ(first, "command");
  EXPECT_EQ(second, "reply");
}

// In the second row process 2 enters a command at 11, between process 1's command at 10 and its
// reply at 30. The third row has the same overlap within one process, which doesn't count.
TEST(InterleavedExchanges, FindsACommandInsideAnotherProcesssExchange) {
  struct Case {
    const char* transcript;
    bool interleaved;
  };
  const Case cases[] = {
      {"1 10 command A\n1 30 reply OK\n2 31 command B\n2 50 reply OK\n", false},
      {"1 10 command A\n2 11 command B\n1 30 reply OK\n2 31 reply OK\n", true},
      {"1 10 command A\n1 11 command B\n1 30 reply OK\n1 31 reply OK\n", false},
      {"1 10 command A\n2 12 reply OK\n2 13 command B\n", true},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!sim::interleaved_exchanges(c.transcript).empty(), c.interleaved) << c.transcript;
  }
}

}  // namespace
