// The script and transcript files through which a test drives the module of
// the in-process server under Wine (see load_script in sim/AtModule.h).
#pragma once

#include <string>

namespace sim {

void append_transcript_line(const std::string& path, const char* kind, const std::string& bytes);

}  // namespace sim
