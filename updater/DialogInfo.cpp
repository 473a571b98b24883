/*
 * Fills DialogTexts from two sources and puts the values into the dialog's controls. A missing
 * "packageInfo.ini" leaves both the fields and their controls untouched, while the module's
 * controls are set even when the channel gave nothing. BetweenQuotes cuts the values out of the AT
 * replies.
 */
#include "DialogInfo.h"

#include "DialogIds.h"
#include "platform/profile.h"

std::string BetweenQuotes(const std::string& reply, bool keep_quotes) {
  const size_t first = reply.find('"');
  const size_t last = reply.rfind('"');
  // Without a quote first is npos; with a single one both searches meet at the same place. For
  // x"AB"y they give 1 and 4, so the result is AB, or "AB" with the quotes kept.
  if (first == std::string::npos || last == first) return std::string();
  return keep_quotes ? reply.substr(first, last - first + 1) : reply.substr(first + 1, last - first - 1);
}

void ReadPackageInfoIni(const std::filesystem::path& current_folder, CAppLog& log, DialogView& view,
                        DialogTexts& texts) {
  const std::filesystem::path path = current_folder / "packageInfo.ini";
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return;
  texts.package_version = platform::profile_string_at(path, "Generic", "FWversion", "", 256);
  view.SetControlText(IDC_PACKAGE_VER, texts.package_version);
  log.Write(CAppLog::kNormalLevel, "Getconfig ,FWversion=%s", texts.package_version.c_str());
  texts.nvm_version = platform::profile_string_at(path, "Generic", "NVMVersion", "", 256);
  view.SetControlText(IDC_NVM_VERSION, "NVMflsVer: " + texts.nvm_version);
  log.Write(CAppLog::kNormalLevel, "Getconfig ,NVMVersion=%s", texts.nvm_version.c_str());
}

void ReadModuleInfoByMbim(const ChannelSource& channels, CAppLog& log, DialogView& view, DialogTexts& texts) {
  {
    // The inner scope destroys the handle before the controls are set.
    ChannelHandle channel(channels());
    if (channel.get() != nullptr && channel.get()->Open() == 0) {
      std::string reply;
      // The three queries stand alone: one that fails leaves its field as it was and the next is
      // still sent.
      if (SendAtCommand(*channel.get(), "ATi8\r\n", reply) == 0) {
        texts.firmware_version = BetweenQuotes(reply, false);
        log.Write(CAppLog::kNormalLevel, "Get device FWVersion:%s", texts.firmware_version.c_str());
      }
      if (SendAtCommand(*channel.get(), "ATi7\r\n", reply) == 0) {
        texts.module_id = BetweenQuotes(reply, true);
        log.Write(CAppLog::kNormalLevel, "Get device modulelID:%s", texts.module_id.c_str());
      }
      if (SendAtCommand(*channel.get(), "AT+CGSN?\r\n", reply) == 0) {
        texts.imei = BetweenQuotes(reply, false);
        log.Write(CAppLog::kNormalLevel, "Get device IMEI:%s", texts.imei.c_str());
      }
    }
  }
  view.SetControlText(IDC_MODULE_ID, texts.module_id);
  view.SetControlText(IDC_FW_VERSION, texts.firmware_version);
  view.SetControlText(IDC_IMEI, texts.imei);
}
