// Text for an attached debugger (OutputDebugStringA on Windows).
#pragma once

namespace platform {

// Hands the text to the debugger output; a test tap, when set, sees it first.
void debug_output(const char* text);

using DebugOutputTap = void (*)(const char* text);
// Installs a tap (null removes it); returns the previous one.
DebugOutputTap set_debug_output_tap(DebugOutputTap tap);

}  // namespace platform
