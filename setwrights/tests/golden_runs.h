// The golden runs: arguments and files in, the exact command bytes the
// module receives and the exit code out. The same table runs natively (the
// run in-process against the simulated module) and under Wine (the real
// Setwrights.exe against the stand-in COM server).
#pragma once

#include <string>
#include <vector>

namespace golden {

// A file the run finds in its folder. Arguments are lowered before use, so names here are in lower
// case: "CONFIGFILE=Setwrights.ini" opens "setwrights.ini".
struct File {
  std::string name;
  std::string text;
};

// A line of the simulated module's script ("reply <command>\t<reply>..."),
// with \r and \n escaped.
using ScriptLine = std::string;

// One row of the table, filled by position, so the order of the fields must match the rows below.
struct Run {
  // Becomes the name of the parameterized test, so it must be unique and made of letters and
  // digits.
  std::string name;
  std::vector<std::string> arguments;  // "{dir}" stands for the run's folder, with its separator
  std::vector<File> files;             // written into the run's folder (the program's folder)
  std::vector<ScriptLine> script;
  // Starts with "at\r\n", the check made before any list is sent.
  std::vector<std::string> commands;   // what the module receives, in order
  // 8 when a command was refused, went unanswered or got a reply without OK, otherwise 0. Values
  // that are merely invalid leave it at 0.
  int exit_code;
  size_t refused;                      // "Not sent:" lines of the run
};

// Fills in the run's folder: with "/tmp/r/" the argument "rtsattable={dir}rt.ini" becomes
// "rtsattable=/tmp/r/rt.ini".
inline std::string with_folder(std::string text, const std::string& folder) {
  // The search goes on behind the inserted folder, so a folder name that itself holds the
  // placeholder is not replaced again and the loop ends.
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + folder.size())) {
    // 5 is the length of "{dir}".
    text.replace(at, 5, folder);
  }
  return text;
}

// A complete SUPL document. Its segments stand in the order 2, 1 and are sent in that order, each
// with its own seq_no and the length and type of the whole certificate: "EFGH,8,2,2", then
// "ABCD,8,1,2". The capital in the server address shows that values from the file keep their
// letter case, unlike arguments.
inline const char* supl_file() {
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<SuplConfig>
  <Supl_TLS_Enabled>1</Supl_TLS_Enabled>
  <Supl_TLS_CertContent>
    <cert_type>2</cert_type>
    <cert_length>8</cert_length>
    <Cert_string>
      <segment seq_no="2">EFGH</segment>
      <segment seq_no="1">ABCD</segment>
    </Cert_string>
  </Supl_TLS_CertContent>
  <SuplServer>
    <Supl_Address_type>FQDN</Supl_Address_type>
    <Supl_Address>supl.Example.com</Supl_Address>
    <Supl_Port_Number>7275</Supl_Port_Number>
  </SuplServer>
  <Supl_Apn_Name>
    <APN_CID>3</APN_CID>
    <APN_PDP_type>IP</APN_PDP_type>
    <APN_Port_NAME>supl.apn</APN_Port_NAME>
  </Supl_Apn_Name>
  <Supl_Ver_Info>2</Supl_Ver_Info>
</SuplConfig>
)";
}

// A section past the 8092-byte buffer for SAR tables. Each entry alone would be valid, so the
// refusal can come from the length alone.
inline std::string long_sar_section() {
  std::string text = "[Parameter]\n";
  for (int i = 0; text.size() < 8300; ++i) text += "AT" + std::to_string(i) + "=" + std::string(40, '1') + "\n";
  return text;
}

// Built on the first call and kept for the whole process, so references to its rows stay valid.
// The tests also pick rows 0 and 1 by index: the one without arguments and the one with seven
// keys. New rows therefore belong after these two.
inline const std::vector<Run>& runs() {
  // Refusals work value by value. In the SAR row with ";" two entries are refused and "3,4" still
  // goes out; in the SUPL row the server and the APN are refused and the version command remains.
  // A section that is too long counts as one refusal and ends just its own key, so nmeacom is
  // still sent. In the rows for a refused or silent command the lists after it, and the rest of
  // its own list, are sent as well.
  static const std::vector<Run> table = {
      {"NoArguments", {}, {}, {}, {"at\r\n"}, 0, 0},
      {"KeysInByteOrderOneListEach",
       {"SwitchLock=on", "SarMode=5", "RtSatTable={dir}rt.ini", "NmeaCom=ON", "gnns=off", "CarrierId=311",
        "BodySatTable={dir}body.ini"},
       {{"body.ini", "[Parameter]\r\nAT0=1,2,3\r\nAT1=4,5,6\r\n"},
        {"rt.ini", "[Parameter]\r\nAT0=0,1\r\nAT1=5,10\r\nnoequals\r\nAT2=Max\r\n"}},
       {},
       {"at\r\n", "AT+BODYSAR=1,2,3\r\n", "AT+BODYSAR=4,5,6\r\n", "AT+GTFDCAR=311\r\n", "AT+GTLCSCONFIG=0\r\n",
        "AT+GTCFGNMEA=1\r\n", "AT+GTRTSARCFG=0,1\r\n", "AT+GTRTSAR=5,10\r\n", "AT+GTRTSAR=max\r\n",
        "AT+BODYSAREN=1\r\n", "AT+GTRTSAREN=1\r\n", "AT+GTLOCKCAR=1,101\r\n"},
       0, 0},
      {"ConfigFileUnderTheCommandLine",
       {"CONFIGFILE=Setwrights.ini", "carrierid=44"},
       {{"setwrights.ini", "[General]\r\nSarMode=3\r\nsarmode=8\r\nNmeaCom=on\r\ncarrierid=12\r\n[other]\r\ngnns=on\r\n"}},
       {},
       {"at\r\n", "AT+GTFDCAR=44\r\n", "AT+GTCFGNMEA=1\r\n", "AT+BODYSAREN=1\r\n", "AT+BODYSAREN=0\r\n"},
       0, 0},
      {"CarrierLockFromItsCompanion", {"switchlock=ON", "carrierlock=311"}, {}, {},
       {"at\r\n", "AT+GTLOCKCAR=1,311\r\n"}, 0, 0},
      {"SwitchLockOffLeavesTheCompanionUnsent", {"switchlock=off", "carrierlock=311"}, {}, {},
       {"at\r\n", "AT+GTLOCKCAR=0\r\n"}, 0, 0},
      {"GnssStandalone", {"gnns=on"}, {}, {}, {"at\r\n", "AT+GTLCSCONFIG=0\r\n", "AT+GTLCSCONFIG=1,1\r\n"}, 0, 0},
      {"GnssWithSuplFile",
       {"gnns={dir}supl.xml"},
       {{"supl.xml", supl_file()}},
       {},
       {"at\r\n", "AT+GTLCSCONFIG=1,2\r\n", "at+GTSLPTLSEN=1", "at+GTSLPTLC=EFGH,8,2,2", "at+GTSLPTLC=ABCD,8,1,2",
        "AT+GTSLPSERVER=FQDN,\"supl.Example.com\",7275\r\n", "at+cgdcont=3,\"IP\",\"supl.apn\"\r\n",
        "at+GTSLPVER=2\r\n"},
       0, 0},
      {"GnssWithUnreadableSuplFile", {"gnns={dir}absent.xml"}, {}, {}, {"at\r\n", "AT+GTLCSCONFIG=1,2\r\n"}, 0, 0},
      {"ReplyWithoutOkGivesEightAndTheRestIsSent",
       {"nmeacom=on", "sarmode=1"},
       {},
       {"set config.refuse.AT+GTCFGNMEA\t1"},
       {"at\r\n", "AT+GTCFGNMEA=1\r\n", "AT+BODYSAREN=1\r\n"},
       8, 0},
      {"UnansweredCommandGivesEightAndTheListRunsToItsEnd",
       {"sarmode=5", "nmeacom=off"},
       {},
       {"set config.silent.AT+BODYSAREN\t1"},
       {"at\r\n", "AT+GTCFGNMEA=0\r\n", "AT+BODYSAREN=1\r\n", "AT+GTRTSAREN=1\r\n"},
       8, 0},
      {"SarValueChainingACommandIsRefused",
       {"bodysattable={dir}body.ini", "sarmode=4"},
       {{"body.ini", "[Parameter]\r\nAT0=1;2\r\nAT1=1,2;+cfun=15\r\nAT2=3,4\r\n"}},
       {},
       {"at\r\n", "AT+BODYSAR=3,4\r\n", "AT+GTRTSAREN=1\r\n"},
       8, 2},
      {"SuplValueChainingACommandIsRefused",
       {"gnns={dir}supl.xml"},
       {{"supl.xml",
         "<S><SuplServer><Supl_Address_type>FQDN</Supl_Address_type><Supl_Address>supl.example.com</Supl_Address>"
         "<Supl_Port_Number>7275;+CFUN=15</Supl_Port_Number></SuplServer><Supl_Apn_Name><APN_CID>1</APN_CID>"
         "<APN_PDP_type>IP</APN_PDP_type><APN_Port_NAME>a;+cfun=15</APN_Port_NAME></Supl_Apn_Name>"
         "<Supl_Ver_Info>1</Supl_Ver_Info></S>"}},
       {},
       {"at\r\n", "AT+GTLCSCONFIG=1,2\r\n", "at+GTSLPVER=1\r\n"},
       8, 2},
      {"InvalidValuesAndUnknownKeysSendNothing", {"carrierid=12a", "sarmode=0", "volume=11", "agps=on"}, {}, {},
       {"at\r\n"}, 0, 0},
      {"UnsafeSarValueIsRefusedAndReported",
       {"bodysattable={dir}body.ini"},
       {{"body.ini", "[Parameter]\r\nAT0=\"1,2\"\r\nAT1=3,4\r\n"}},
       {},
       {"at\r\n", "AT+BODYSAR=3,4\r\n"},
       8, 1},
      {"SarSectionLongerThanItsBufferSendsNothing",
       {"rtsattable={dir}rt.ini", "nmeacom=on"},
       {{"rt.ini", long_sar_section()}},
       {},
       {"at\r\n", "AT+GTCFGNMEA=1\r\n"},
       8, 1},
      {"CarrierNumberBeyondAnIntIsRefused", {"carrierid=99999999999"}, {}, {}, {"at\r\n"}, 8, 1},
  };
  return table;
}

}  // namespace golden
