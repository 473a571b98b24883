// The module's answers: responders before the table, per-command faults, the
// script and transcript files that drive it under Wine.
#include "sim/AtModule.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// The responder counts its own calls, so the rising level shows that it is asked anew for each
// command. "at" and "at+nosuch" get nullopt from it and fall through to the table, which knows the
// first and answers ERROR to the second.
TEST(AtModuleAnswers, RespondersComeBeforeTheTableAndMayPass) {
  sim::AtModule module;
  int level = 0;
  module.add_responder([&](const std::string& command) -> std::optional<sim::Answer> {
    if (command.rfind("at@sec:level", 0) != 0) return std::nullopt;
    return sim::Answer{"\r\naccess_level = " + std::to_string(++level) + "\r\n\r\nOK\r\n"};
  });
  EXPECT_EQ(module.reply_for("at@sec:level\r\n"), "\r\naccess_level = 1\r\n\r\nOK\r\n");
  EXPECT_EQ(module.reply_for("at@sec:level\r\n"), "\r\naccess_level = 2\r\n\r\nOK\r\n");
  EXPECT_EQ(module.reply_for("at\r\n"), "\r\nOK\r\n");
  EXPECT_EQ(module.reply_for("at+nosuch\r\n"), "\r\nERROR\r\n");
}

// The answer is stored under an upper-case key and asked for in lower case with a line end, so
// this also covers how commands are matched. "at" has no fault of its own and takes the
// module-wide one with its 300 ms.
TEST(AtModuleAnswers, PerCommandFaultWinsOverTheModuleWideOne) {
  sim::AtModule module;
  module.set_fault(sim::Fault::delayed_reply, 300);
  module.set_answer("AT+SLOW", sim::Answer{"\r\nOK\r\n", sim::Fault::no_reply, 0});
  EXPECT_EQ(module.answer_for("at+slow\r\n").fault, sim::Fault::no_reply);
  const sim::Answer plain = module.answer_for("at\r\n");
  EXPECT_EQ(plain.fault, sim::Fault::delayed_reply);
  EXPECT_EQ(plain.delay_ms, 300u);
}

TEST(AtModuleScript, LinesSetAnswersAndSettings) {
  k270test::TempFolder folder;
  const std::string script = folder / "script.txt";
  // The doubled backslashes put a literal \r\n escape in the file, while \t is a real tab between
  // fields. The temporary stream closes at the end of the statement, so the text is on disk before
  // load_script reads it.
  std::ofstream(script) << "# comment\n"
                           "reply at+cops?\t\\r\\n+COPS: 0\\r\\n\\r\\nOK\\r\\n\n"
                           "reply ati8\t\\r\\nERROR\\r\\n\tfailure_status\n"
                           "reply at+late\t\\r\\nOK\\r\\n\tdelayed_reply\t4999\n"
                           "set access_level\t1\n";
  sim::AtModule module;
  std::string error;
  ASSERT_TRUE(sim::load_script(module, script, error)) << error;
  EXPECT_EQ(module.reply_for("AT+COPS?\r\n"), "\r\n+COPS: 0\r\n\r\nOK\r\n");
  EXPECT_EQ(module.answer_for("ati8\r\n").fault, sim::Fault::failure_status);
  EXPECT_EQ(module.answer_for("at+late\r\n").delay_ms, 4999u);
  EXPECT_EQ(module.setting("access_level"), "1");
  // An unset key reads as empty text, not as an error.
  EXPECT_EQ(module.setting("missing"), "");
}

TEST(AtModuleScript, BadLinesAreRefusedWithTheirLineNumber) {
  k270test::TempFolder folder;
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"reply at\tOK\tno_such_fault\n", ":1: unknown fault no_such_fault"},
      {"\nreply at\tOK\tdelayed_reply\tsoon\n", ":2: bad delay soon"},
      {"answer at\tOK\n", ":1: unknown line answer"},
  };
  for (const Case& c : cases) {
    const std::string script = folder / "bad.txt";
    std::ofstream(script, std::ios::trunc) << c.text;
    sim::AtModule module;
    std::string error;
    EXPECT_FALSE(sim::load_script(module, script, error)) << c.text;
    // Looks for the expected text anywhere in the error, so whatever precedes the line number is
    // not compared.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  std::string error;
  sim::AtModule module;
  EXPECT_FALSE(sim::load_script(module, folder / "missing.txt", error));
}

// All 256 values include NUL and the backslash, which the escapes themselves use. A raw newline or
// tab in the result would split a script's line or field, hence the two searches.
TEST(AtModuleScript, EscapesRoundTripEveryByte) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string escaped = sim::escape_bytes(all);
  EXPECT_EQ(escaped.find('\n'), std::string::npos);
  EXPECT_EQ(escaped.find('\t'), std::string::npos);
  EXPECT_EQ(sim::unescape_bytes(escaped), all);
  EXPECT_EQ(sim::escape_bytes("at\r\n"), "at\\r\\n");
}

TEST(AtModuleScript, TranscriptFileNotesCommandsAndReplies) {
  k270test::TempFolder folder;
  sim::AtModule module;
  module.set_transcript_file(folder / "transcript.txt");
  module.record_command("at\r\n");
  module.record_reply("\r\nOK\r\n");
  // Read while the module is still alive, so each record must have reached the file by the time
  // its call returns. Extraction with >> stops at white space, which works here because the
  // escaped bytes contain none.
  std::ifstream in(folder / "transcript.txt");
  std::string pid, ms, kind, bytes;
  in >> pid >> ms >> kind >> bytes;
  EXPECT_EQ(kind, "command");
  EXPECT_EQ(bytes, "at\\r\\n");
  in >> pid >> ms >> kind >> bytes;
  EXPECT_EQ(kind, "reply");
  EXPECT_EQ(bytes, "\\r\\nOK\\r\\n");
}

}  // namespace
