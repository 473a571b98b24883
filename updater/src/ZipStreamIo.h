// minizip's file functions over a C++ file buffer, so that a package is
// opened by its full path (wide on Windows) and shared with other readers.
#pragma once

#include <minizip/ioapi.h>

// The functions; minizip's open call takes a pointer to a
// std::filesystem::path as its file name.
zlib_filefunc64_def ZipPathStreamFunctions();
