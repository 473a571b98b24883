// The library's version text, built once from the library file's version
// block; "?.?,?.?" while that cannot be read.
#pragma once

// path: the library file. Builds the text only while it still begins with
// "?".
const char* version_text_get(const char* path);
