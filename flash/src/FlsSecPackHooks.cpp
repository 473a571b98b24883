// Stand-in until the security pack code joins the library: it leaves the
// download file as the reader made it.
#include "FlsSecPackHooks.h"

namespace qorv {
namespace fls {

void check_sec_pack_load_map(FlsMetaFile& /*model*/, DownloadFile& /*file*/, int /*verbosity*/) {}

void generate_sec_pack(FlsMetaFile& /*model*/, DownloadFile& /*file*/, int /*verbosity*/) {}

}  // namespace fls
}  // namespace qorv
