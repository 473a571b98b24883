// Builds or refreshes a download file's security pack from the image model.
// The flash file's loader calls it for every FLS2 download file without a
// pack, the NVM injection for every download file.
#pragma once

namespace qorv {
namespace fls {

class DownloadFile;
class FlsMetaFile;

// Keeps the bytes of an existing pack where the model has no say. On failure
// (too many regions or partitions, a pack file too short) the pack file keeps
// its name and bytes. The file must belong to the model.
void generate_sec_pack(FlsMetaFile& model, DownloadFile& file);

}  // namespace fls
}  // namespace qorv
