// The plug-in's exports, undecorated, with the standard Windows calling
// convention.
#pragma once

#ifdef _WIN32
// Callers must declare their function pointers with the same convention, since on 32-bit x86 a
// __stdcall function removes its own arguments from the stack.
#define PORTKEEP_CALL __stdcall
#define PORTKEEP_EXPORT
#else
#define PORTKEEP_CALL
// Keeps the symbol visible to a dynamic lookup even when the build hides symbols by default.
#define PORTKEEP_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

PORTKEEP_EXPORT int PORTKEEP_CALL FindSerialPort(const char* pattern);
PORTKEEP_EXPORT int PORTKEEP_CALL AtCommand(const char* port_name, const char* command, const char* expected,
                                            unsigned int time_limit_ms);
PORTKEEP_EXPORT void PORTKEEP_CALL SetMbimVendorRequestMode(int mode);

}
