// The texts the update run shows before it starts: the package's versions
// from "packageInfo.ini" and the module's identity read over MBIM.
#pragma once

#include "CAppLog.h"
#include "DialogView.h"
#include "MbimAt.h"

#include <filesystem>
#include <string>

struct DialogTexts {
  std::string package_version;
  std::string nvm_version;
  std::string module_id;  // with its double quotes
  std::string firmware_version;
  std::string imei;
};

// Section "Generic", keys "FWversion" and "NVMVersion" of current_folder's
// "packageInfo.ini", when the file is there.
void ReadPackageInfoIni(const std::filesystem::path& current_folder, CAppLog& log, DialogView& view,
                        DialogTexts& texts);

// "ATi8", "ATi7" and "AT+CGSN?" over one channel; fields cut between the
// first and the last double quote.
void ReadModuleInfoByMbim(const ChannelSource& channels, CAppLog& log, DialogView& view, DialogTexts& texts);

// The text strictly between the first and the last double quote (with
// keep_quotes, from the first through the last); empty without two quotes.
std::string BetweenQuotes(const std::string& reply, bool keep_quotes);
