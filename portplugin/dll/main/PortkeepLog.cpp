/*
 * Formats a printf-style line on the stack and hands it to the debug output; vsnprintf cuts text
 * beyond 511 characters.
 */
#include "PortkeepLog.h"

#include "platform/debug_output.h"

#include <cstdarg>
#include <cstdio>

namespace portkeep {

void log(const char* format, ...) {
  char text[kLogBufferSize];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  text[sizeof text - 1] = '\0';
  platform::debug_output(text);
}

}  // namespace portkeep
