// The plug-in's debug lines: formatted into a 512-byte buffer (cut to fit)
// and handed to the debugger output; nothing is written to a file.
#pragma once

namespace portkeep {

constexpr int kLogBufferSize = 512;

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void log(const char* format, ...);

}  // namespace portkeep
