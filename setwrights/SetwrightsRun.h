// One run of Setwrights: channel check, key map, one command list per key,
// the lists sent one after the other, the exit code.
#pragma once

#include "AtContainer.h"
#include "ConfigBuilder.h"
#include "MbimChannels.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace setwrights {

constexpr int kExitOk = 0;
constexpr int kExitNoChannel = 1;  // the module never answered "at"
constexpr int kExitNotApplied = 8;  // a list reported a flag, or a setting was refused
constexpr uint32_t kListPauseMs = 1000;

// The command lists of the lower-cased arguments, in key order.
std::vector<std::unique_ptr<AtContainer>> ParseArgs(const std::vector<std::string>& lowered,
                                                    const std::string& program_folder, ConfigBuilder& builder,
                                                    Report& report);

// arguments: the command line without the program's name; program_path: the
// running program's file; refused settings are listed on messages.
int RunSetwrights(const std::vector<std::string>& arguments, const std::string& program_path,
                  std::ostream& messages, const ChannelSource& channels = tool_channel);

}  // namespace setwrights
