/*
 * Holds the log for the report's lifetime and collects refused settings in call order.
 */
#include "Report.h"

namespace setwrights {

Report::Report(IGlobalTools::ILog& log) : log_(log) { log_.AddRef(); }

Report::~Report() { log_.Release(); }

void Report::refuse(const std::string& message) {
  log_.Write(0, "[Fail]%s", message.c_str());
  refusals_.push_back(message);
}

}  // namespace setwrights
