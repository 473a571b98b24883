// Module replies as the updater reads them: the security fields, the tag
// search, the masking of the access code and the quoted identity fields.
#include "DialogInfo.h"
#include "HardwareKind.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"access_level", "result_cause"}) {
    std::string shown;
    const int value = ReadReplyField(reply, key, shown);
    if (value < 0 || value > 9 || shown.size() > 1) std::abort();
  }
  ReplyHoldsTag(reply, "{1,2,3}");
  const std::string code = "0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88";
  const std::string masked = MaskAccessCode(reply, code);
  if (masked.size() != reply.size() || masked.find(code) != std::string::npos) std::abort();
  for (bool keep : {false, true}) {
    if (BetweenQuotes(reply, keep).size() > reply.size()) std::abort();
  }
  return 0;
}
