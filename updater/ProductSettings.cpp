/*
 * Returns the built-in access code and tag lists as new strings, which callers may change freely.
 */
#include "ProductSettings.h"

std::string DefaultAccessCode() { return "0x5A,0x1C,0x7E,0x42,0x6B,0x19,0x2D,0x64"; }

std::string PlainHardwareTag() { return "{18,52,86,120,154,188,222,240,1,35,69,103,137,171,205,239,16,32,48,64}"; }

std::string SecureHardwareTag() { return "{83,83,45,116,97,103,1,3,5,7,9,11,13,15,17,19,21,23,25,27}"; }
