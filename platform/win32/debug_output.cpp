/*
 * Hands a null-terminated text to the debugger through OutputDebugStringA.
 */
#include <windows.h>

namespace platform {

void debug_output_native(const char* text) { OutputDebugStringA(text); }

}  // namespace platform
