// Where loading and saving hand a download file to the security pack code:
// repairing the load map after an FLS3 load, and generating a sec pack for a
// download file of an FLS2 image that carries none.
#pragma once

#include "DownloadFile.h"
#include "FlsMetaFile.h"

namespace qorv {
namespace fls {

void check_sec_pack_load_map(FlsMetaFile& model, DownloadFile& file, int verbosity);
void generate_sec_pack(FlsMetaFile& model, DownloadFile& file, int verbosity);

}  // namespace fls
}  // namespace qorv
