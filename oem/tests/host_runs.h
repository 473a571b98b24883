// Runs of the test host against the simulated module, shared by the native
// and the Wine tests: module script, host calls, printed lines, the exact
// command bytes the module saw.
#pragma once

#include <string>
#include <vector>

namespace oem_test {

// Each row joins one run of the host to what both ends must show: the text the host prints and the
// bytes that reach the module. The rows are plain data, so a test can feed the script to the
// module, pass the calls to the host and compare the two results without knowing the case.
struct HostRun {
  const char* name;
  std::vector<std::string> script;  // module script lines (see sim::load_script)
  // One flat argument list that may hold several calls: "set 2 7 1 get 2" is a set with three
  // operands, then a get with one, and gives two printed lines.
  std::vector<std::string> calls;
  std::vector<std::string> lines;
  // An empty list and a list holding one empty string are different expectations: the text
  // compares have the first, type 9 the second.
  std::vector<std::string> commands;
};

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid.
inline const std::vector<HostRun>& host_runs() {
  // Reply line ends in a script are backslash sequences as text, but the tab after a key is a real
  // tab.
  static const std::vector<HostRun> runs = {
      {"lock reads back", {"set config.lockcar\t1,310"}, {"get", "1"}, {"get 1 310 1"}, {"AT+GTLOCKCAR?\r\n"}},
      {"type 9 leaves the outputs alone", {}, {"get", "9"}, {"get 0 3735928559 90"}, {""}},
      {"manual set then read",
       {},
       {"set", "2", "7", "1", "get", "2"},
       {"set 1", "get 1 7 1"},
       {"AT+GTMSELCAR=7\r\n", "AT+GTMSELCAR?\r\n"}},
      {"lock off", {}, {"set", "1", "310", "0"}, {"set 1"}, {"AT+GTLOCKCAR=0\r\n"}},
      {"unknown type restores", {}, {"set", "7", "1", "1"}, {"set 1"}, {"AT+GTRSTRCAR\r\n"}},
      {"refused set",
       {"set carrier.reply.AT+GTASELCAR\t\\r\\nERROR\\r\\n"},
       {"set", "3", "1", "1"},
       {"set 0"},
       {"AT+GTASELCAR=1\r\n"}},
      {"current carrier", {"set carrier.current\t12"}, {"id"}, {"id 12"}, {"AT+GTCURCAR?\r\n"}},
      {"current carrier without OK",
       {"set carrier.reply.AT+GTCURCAR\t\\r\\n+GTCURCAR: 12\\r\\n"},
       {"id"},
       {"id 0"},
       {"AT+GTCURCAR?\r\n"}},
      {"flash: nothing new",
       {"set carrier.fwver\t18500.5001.00.01.27.16", "set carrier.custpack\t1.2.3.4.5.6"},
       {"flash", "9.9.00.01.27.16", "4.6"},
       {"flash 1 0 0"},
       {" AT+GTMCFWVER?\r\n", "AT+GTCUSTPACKVER?\r\n"}},
      {"flash: ati8 fallback, new pack",
       {"set carrier.reply.AT+GTMCFWVER\t\\r\\nBUSY\\r\\n", "set carrier.ati8\tK270 \"a.b.c.d.e\"",
        "set carrier.custpack\t1.2.3"},
       {"flash", "x.y.z.d.e", "1.2.4"},
       {"flash 1 0 1"},
       {" AT+GTMCFWVER?\r\n", "ati8\r\n", "AT+GTCUSTPACKVER?\r\n"}},
      {"text compares send nothing",
       {},
       {"package", "1.2.3.4", "9.9.9.4", "carrier", "", "x"},
       {"package 0", "carrier 1"},
       {}},
      {"silent module", {"set carrier.fault.AT+GTCURCAR\tno_reply"}, {"id"}, {"id -1"}, {"AT+GTCURCAR?\r\n"}},
  };
  return runs;
}

}  // namespace oem_test
