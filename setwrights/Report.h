// What one run tells its user beyond the module's replies: the log, and the
// settings that will not reach the module because a value or file was
// refused.
#pragma once

#include "tools/IGlobalTools.h"

#include <string>
#include <vector>

namespace setwrights {

class Report {
 public:
  // Holds a reference on log for its lifetime.
  explicit Report(IGlobalTools::ILog& log);
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  IGlobalTools::ILog& log() { return log_; }
  // A setting that is not sent: logged at level 0 and kept for the run's end.
  void refuse(const std::string& message);
  const std::vector<std::string>& refusals() const { return refusals_; }

 private:
  IGlobalTools::ILog& log_;
  std::vector<std::string> refusals_;
};

}  // namespace setwrights
