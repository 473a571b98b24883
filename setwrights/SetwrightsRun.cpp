/*
 * Drives a run from channel check to exit code. The check comes first, so without an answering
 * module no argument is parsed and the GNSS port is not touched. All lists are built before the
 * first is sent; a refusal does not hold back the others but does change the exit code.
 */
#include "SetwrightsRun.h"

#include "Arguments.h"
#include "CAtExecute.h"
#include "MbimCheck.h"
#include "ValueCheck.h"
#include "platform/clock.h"

namespace setwrights {

namespace {

// Keeps the trailing separator, so a file name can be appended directly: "C:\bin\a.exe" gives
// "C:\bin\", and a bare name gives an empty text.
std::string folder_of(const std::string& program_path) {
  const size_t separator = program_path.find_last_of("\\/");
  return separator == std::string::npos ? std::string() : program_path.substr(0, separator + 1);
}

int send_lists(IGlobalTools::ILog& log, const ChannelSource& channels,
               const std::vector<std::unique_ptr<AtContainer>>& lists) {
  int exit_code = kExitOk;
  CAtExecute runner(log, channels);
  for (const auto& list : lists) {
    // A failed list does not stop the later ones, and a later success does not reset the code.
    if (runner.Execute(*list) != 0) exit_code = kExitNotApplied;
    platform::sleep_ms(kListPauseMs);
  }
  return exit_code;
}

}  // namespace

std::vector<std::unique_ptr<AtContainer>> ParseArgs(const std::vector<std::string>& lowered,
                                                    const std::string& program_folder, ConfigBuilder& builder,
                                                    Report& report) {
  std::vector<std::unique_ptr<AtContainer>> lists;
  for (const auto& [key, value] : MergeArguments(lowered, program_folder, report)) {
    if (auto list = builder.GetConfigInterface(key, value)) lists.push_back(std::move(list));
  }
  return lists;
}

int RunSetwrights(const std::vector<std::string>& arguments, const std::string& program_path,
                  std::ostream& messages, const ChannelSource& channels) {
  void* object = nullptr;
  if (!GetToolObject(IID_ILog, &object)) return kExitNoChannel;
  IGlobalTools::ILog& log = *static_cast<IGlobalTools::ILog*>(object);
  log.Write(2, "Setwright main enter: >> ");
  if (!CheckMbim(log, channels)) {
    log.Release();
    return kExitNoChannel;
  }
  std::vector<std::string> lowered;
  for (const std::string& argument : arguments) lowered.push_back(to_lower(argument));

  int exit_code = kExitOk;
  {
    // Report holds its own reference on the log, as does CGnssPortSwitch; the enclosing block
    // destroys them before this function writes its last line and releases its reference.
    Report report(log);
    CGnssPortSwitch gnss(log);
    ConfigBuilder builder(report, gnss);
    const auto lists = ParseArgs(lowered, folder_of(program_path), builder, report);
    exit_code = send_lists(log, channels, lists);
    for (const std::string& refusal : report.refusals()) messages << "Not sent: " << refusal << "\n";
    // Refusals override a clean send, so the run reports kExitNotApplied even if each list was
    // accepted.
    if (!report.refusals().empty()) exit_code = kExitNotApplied;
  }
  log.Write(2, "Setwright main done,exit=%d << ", exit_code);
  log.Release();
  return exit_code;
}

}  // namespace setwrights
