// The SUPL settings file read through TinyXML: which commands each document
// gives, in which order.
#include "SuplSettings.h"

#include "golden_runs.h"
#include "hostile_xml.h"
#include "recording_log.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Commands = std::list<std::string>;

// One settings file and what it must lead to. The commands leave out the one the test puts in the
// list beforehand. refusals counts only values reported as refused: an invalid setting that is
// merely logged, such as TLS 2, counts as 0.
struct SuplCase {
  const char* name;
  std::string xml;
  Commands commands;
  size_t refusals;
};

// Wraps settings in the root element, since only its direct children are read as settings.
std::string root(const std::string& inner) { return "<Supl>" + inner + "</Supl>"; }
// A complete certificate with one segment. The cases use it where TLS is off or invalid, so that a
// missing certificate command is due to the TLS value and not to a gap in the certificate. It must
// stay above kCases: objects in one source file are initialised in order, and the table copies
// this text.
const std::string kCert =
    "<Supl_TLS_CertContent><cert_type>1</cert_type><cert_length>10</cert_length>"
    "<Cert_string><segment seq_no=\"1\">QUJD</segment></Cert_string></Supl_TLS_CertContent>";
// Has no port, so the command ends after the address and has no empty third field. An empty
// address type, by contrast, keeps its place before the comma.
const std::string kServer = "<SuplServer><Supl_Address_type>0</Supl_Address_type>"
                            "<Supl_Address>h.example</Supl_Address></SuplServer>";

// Commands come in a fixed order: TLS switch, certificate segments, server, APN, version. A
// segment command holds text, cert_length, seq_no and cert_type, so QUJD with length 10, no seq_no
// and type 1 gives QUJD,10,0,1. The number cases sit just past a limit: 4294967297 is 2^32 + 1 and
// would pass for 1 if cut to 32 bits, and 2147483648 is one more than an int holds. A refused
// value drops its own command only: after the 1010-character segment the next segment is still
// sent.
const SuplCase kCases[] = {
    // Segments in document order, not by seq_no; texts as the file has them.
    {"EverySetting", golden::supl_file(),
     {"at+GTSLPTLSEN=1", "at+GTSLPTLC=EFGH,8,2,2", "at+GTSLPTLC=ABCD,8,1,2",
      "AT+GTSLPSERVER=FQDN,\"supl.Example.com\",7275\r\n", "at+cgdcont=3,\"IP\",\"supl.apn\"\r\n", "at+GTSLPVER=2\r\n"},
     0},
    {"OnlyAServerGivesOneCommand", root(kServer), {"AT+GTSLPSERVER=0,\"h.example\"\r\n"}, 0},
    {"TlsOffSendsNoCertificate", root("<Supl_TLS_Enabled>0</Supl_TLS_Enabled>" + kCert), {"at+GTSLPTLSEN=0"}, 0},
    {"TlsTwoIsInvalid", root("<Supl_TLS_Enabled>2</Supl_TLS_Enabled>" + kCert), {}, 0},
    {"TlsEmptyIsInvalid", root("<Supl_TLS_Enabled></Supl_TLS_Enabled>" + kCert), {}, 0},
    {"TlsBeyondAnIntIsInvalid", root("<Supl_TLS_Enabled>4294967297</Supl_TLS_Enabled>"), {}, 0},
    {"CertificateWithoutTypeSendsNoSegment",
     root("<Supl_TLS_Enabled>1</Supl_TLS_Enabled><Supl_TLS_CertContent><cert_length>10</cert_length>"
          "<Cert_string><segment seq_no=\"1\">QUJD</segment></Cert_string></Supl_TLS_CertContent>"),
     {"at+GTSLPTLSEN=1"}, 0},
    {"SegmentWithoutSeqNoReadsZero",
     root("<Supl_TLS_Enabled>1</Supl_TLS_Enabled><Supl_TLS_CertContent><cert_type>1</cert_type>"
          "<cert_length>10</cert_length><Cert_string><segment>QUJD</segment><segment seq_no=\"x\"/>"
          "</Cert_string></Supl_TLS_CertContent>"),
     {"at+GTSLPTLSEN=1", "at+GTSLPTLC=QUJD,10,0,1", "at+GTSLPTLC=,10,0,1"}, 0},
    {"EmptyAddressTypeKeepsItsField",
     root("<SuplServer><Supl_Address>h.example</Supl_Address><Supl_Port_Number>7275</Supl_Port_Number></SuplServer>"),
     {"AT+GTSLPSERVER=,\"h.example\",7275\r\n"}, 0},
    {"ApnWithoutChildrenIsSentEmpty", root("<Supl_Apn_Name/>"), {"at+cgdcont=0,\"\",\"\"\r\n"}, 0},
    {"VersionThreeBuildsNothing", root("<Supl_Ver_Info>3</Supl_Ver_Info>"), {}, 0},
    {"VersionEmptyBuildsNothing", root("<Supl_Ver_Info/>"), {}, 0},
    {"FirstElementOfANameCounts", root("<Supl_Ver_Info>1</Supl_Ver_Info><Supl_Ver_Info>2</Supl_Ver_Info>"),
     {"at+GTSLPVER=1\r\n"}, 0},
    {"NestedDeeperIsNotRead", root("<Other><Supl_Ver_Info>1</Supl_Ver_Info></Other>"), {}, 0},
    {"QuoteInAddressRefused",
     root("<SuplServer><Supl_Address_type>0</Supl_Address_type><Supl_Address>a&quot;,1\r\nAT+CFUN=0</Supl_Address>"
          "</SuplServer><Supl_Ver_Info>1</Supl_Ver_Info>"),
     {"at+GTSLPVER=1\r\n"}, 1},
    {"LineEndInApnRefused", root("<Supl_Apn_Name><APN_Port_NAME>a&#13;&#10;AT+CFUN=0</APN_Port_NAME></Supl_Apn_Name>"),
     {}, 1},
    {"CidBeyondAnIntRefused", root("<Supl_Apn_Name><APN_CID>2147483648</APN_CID></Supl_Apn_Name>"), {}, 1},
    {"SegmentTooLongForTheBufferRefused",
     root("<Supl_TLS_Enabled>1</Supl_TLS_Enabled><Supl_TLS_CertContent><cert_type>1</cert_type>"
          "<cert_length>10</cert_length><Cert_string><segment seq_no=\"1\">" +
          std::string(1010, 'Q') + "</segment><segment seq_no=\"2\">QUJD</segment></Cert_string></Supl_TLS_CertContent>"),
     {"at+GTSLPTLSEN=1", "at+GTSLPTLC=QUJD,10,2,1"}, 1},
    {"RootOfAnyName", "<anything><Supl_Ver_Info>0</Supl_Ver_Info></anything>", {"at+GTSLPVER=0\r\n"}, 0},
    {"MalformedFileGivesNothing", "<Supl><Supl_Ver_Info>1</Supl_Ver_Info>", {}, 0},
    {"NotXmlGivesNothing", "sarmode=3\n", {}, 0},
    {"EmptyFileGivesNothing", "", {}, 0},
    {"DeclarationOnlyGivesNothing", "<?xml version=\"1.0\"?>", {}, 0},
};

class SuplCases : public ::testing::TestWithParam<SuplCase> {};

// Runs one row of the table through a real file. The return value is 0 for every row, malformed
// files included, so callers learn of trouble from the report and the log, not from the result.
TEST_P(SuplCases, CommandsInBuildingOrder) {
  k270test::TempFolder folder;
  const std::string path = folder / "supl.xml";
  // Binary mode keeps line ends inside values as the table has them, and the temporary closes the
  // file before it is read.
  std::ofstream(path, std::ios::binary) << GetParam().xml;
  setwrights_test::RecordingLog log;
  setwrights::Report report(log);
  // The list starts with a command already in it, to show that GetSuplInfo appends behind what is
  // there and does not clear the list, even when the file yields nothing.
  Commands commands{"AT+GTLCSCONFIG=1,2\r\n"};
  EXPECT_EQ(setwrights::GetSuplInfo(path, commands, report), 0);
  Commands expected = GetParam().commands;
  expected.push_front("AT+GTLCSCONFIG=1,2\r\n");
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(report.refusals().size(), GetParam().refusals);
  // Each refusal must also reach the log at level 0, the level at which the tests expect failures.
  for (const std::string& refusal : report.refusals()) EXPECT_TRUE(log.has(0, refusal));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, SuplCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SuplCase>& info) { return std::string(info.param.name); });

// An empty root is a valid document that yields no command. A missing SuplServer is logged as an
// error at level 0, while the other three settings are reported as information at level 2.
TEST(SuplFile, MissingElementsAreLoggedAsThePartSays) {
  k270test::TempFolder folder;
  const std::string path = folder / "empty-root.xml";
  std::ofstream(path) << "<Supl/>";
  setwrights_test::RecordingLog log;
  setwrights::Report report(log);
  Commands commands;
  setwrights::GetSuplInfo(path, commands, report);
  EXPECT_TRUE(commands.empty());
  EXPECT_TRUE(log.has(2, "[Info] Supl_TLS_Enabled is not configed ."));
  EXPECT_TRUE(log.has(0, "[Error] SuplServer is not configed."));
  EXPECT_TRUE(log.has(2, "[Info] Supl_Apn_Name is not configed ."));
  EXPECT_TRUE(log.has(2, "[Info] Supl_Ver_Info is not configed ."));
  EXPECT_TRUE(log.has(2, "[info]GetSuplInfo Done << "));
}

// The value is logged twice, as the file's text and as the number read from it, before it is
// judged. The error line then follows at level 0.
TEST(SuplFile, InvalidTlsValueIsLogged) {
  k270test::TempFolder folder;
  const std::string path = folder / "tls.xml";
  std::ofstream(path) << root("<Supl_TLS_Enabled>2</Supl_TLS_Enabled>");
  setwrights_test::RecordingLog log;
  setwrights::Report report(log);
  Commands commands;
  setwrights::GetSuplInfo(path, commands, report);
  EXPECT_TRUE(log.has(2, "[Info] Get Supl_TLS_Enabled is [2],integer=[2]"));
  EXPECT_TRUE(log.has(0, "[Error] Get Supl_TLS_Enabled config is invalid."));
}

// Two ways to have no settings: a file that cannot be loaded, and one that parses but holds only a
// declaration and a comment. Both are logged as errors, but neither is a refusal, as no value was
// turned down.
TEST(SuplFile, UnreadableOrRootlessFilesAreLogged) {
  k270test::TempFolder folder;
  setwrights_test::RecordingLog log;
  setwrights::Report report(log);
  Commands commands;
  setwrights::GetSuplInfo(folder / "absent.xml", commands, report);
  EXPECT_TRUE(log.has(0, "[Error]Load xml File fail, path=" + (folder / "absent.xml")));
  const std::string rootless = folder / "rootless.xml";
  std::ofstream(rootless) << "<?xml version=\"1.0\"?>\n<!-- nothing else -->\n";
  setwrights::GetSuplInfo(rootless, commands, report);
  EXPECT_TRUE(commands.empty());
  // Matches the start of the line only and leaves the code that follows it open.
  EXPECT_TRUE(log.has(0, "[Error]get RootElement fail, code="));
  EXPECT_TRUE(report.refusals().empty());
}

// Hostile shapes that would exhaust TinyXML's stack or time are refused
// before it sees them: the setting before them is not sent either.
TEST(SuplFile, DocumentsOutsideTheInputBoundsAreRefusedUnparsed) {
  // The version setting in front is valid and would give a command by itself. An empty list
  // therefore proves that the document was turned down as a whole, before any setting was taken
  // from it.
  const std::string head = "<Supl><Supl_Ver_Info>1</Supl_Ver_Info>";
  // Each text goes past one bound while bound holds the words the refusal must contain. The
  // nesting and attribute cases exceed their limit of 64 many times over. The size case fills the
  // element with as many bytes as the limit allows, so the tags around it push the text over.
  const struct {
    const char* what;
    std::string text;
    const char* bound;
  } cases[] = {
      {"nesting", head + k270test::NestedElements(100000, false), "is nested deeper than 64 levels"},
      {"attributes", head + k270test::ElementWithAttributes("pad", 50000) + "</Supl>",
       "is holding an element with more than 64 attributes"},
      // Refused unread, by the file's size.
      {"size", head + "<pad>" + std::string(setwrights::kMaxSuplFileBytes, 'x') + "</pad></Supl>",
       "is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    k270test::TempFolder folder;
    const std::string path = folder / "hostile.xml";
    std::ofstream(path, std::ios::binary) << c.text;
    setwrights_test::RecordingLog log;
    setwrights::Report report(log);
    Commands commands;
    setwrights::GetSuplInfo(path, commands, report);
    EXPECT_TRUE(commands.empty());
    // An assertion and not an expectation, because the next line reads the first refusal and needs
    // it to exist.
    ASSERT_EQ(report.refusals().size(), 1u);
    EXPECT_NE(report.refusals()[0].find(c.bound), std::string::npos) << report.refusals()[0];
    // The same text through the in-memory road.
    Commands from_text;
    // A fresh report keeps the two ways in apart: the first one already holds a refusal, and the
    // count of 1 below must come from the text alone.
    setwrights::Report text_report(log);
    setwrights::GetSuplInfoFromText(c.text, from_text, text_report);
    EXPECT_TRUE(from_text.empty());
    EXPECT_EQ(text_report.refusals().size(), 1u);
  }
}

}  // namespace
