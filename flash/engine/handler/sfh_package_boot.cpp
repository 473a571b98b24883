// A boot from a firmware package: the package's own PSI and EBL files are
// written out for the boot, the package stays the source of what the loader
// asks for afterwards.
#include "sfh_internal.h"
#include "sfh_texts.h"
#include "sfh_zip_package.h"

#include "FileIO.h"
#include "core/channel_status.h"
#include "fls_access.h"

#include <cstdio>
#include <string>

namespace {

bool extract(SfhRecord* r, const char* package, const char* entry, std::string* path, char* status) {
  if (sfh_extract_entry(r->channel, package, entry, path)) return true;
  std::snprintf(status, kChannelStatusSize, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, (std::string("zip-file\\") + entry).c_str()));
  return false;
}

}  // namespace

bool sfh_prepare_package_boot(SfhRecord* r, const char* package, char* status) {
  if (!file_io_is_file(package)) {
    std::snprintf(status, kChannelStatusSize, "%s", text_format(TEXT_TABLE_LAYER, sfh_text::kFileNotFound, package));
    return false;
  }
  // What an earlier package left in the channel's folder goes first, once
  // the channel no longer holds its files.
  fls_access_close(r->channel);
  sfh_remove_temp_folder(r->channel);
  if (!extract(r, package, "psi_ram.fls", &r->fr.psi_path, status) ||
      !extract(r, package, "ebl.fls", &r->fr.ebl_path, status)) {
    return false;
  }
  r->fr.marked = true;
  return true;
}

void sfh_clear_package_boot(SfhRecord* r) {
  r->fr = SfhFileRequest{};
  r->boot.file_request = false;
}
