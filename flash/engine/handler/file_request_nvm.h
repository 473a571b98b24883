// The NVM files a loader asks for during the file-request boot: they live in
// the NVM folder, never elsewhere. The loader sees each as an 8-byte header
// ({1, file length}) followed by the file's bytes.
#pragma once

#include <cstdint>
#include <string>

// A name ending in ".nvm".
bool fr_is_nvm_name(const std::string& name);

// The file's path in the folder; empty when the name could leave it (a
// separator, a drive, "." or "..") or no folder is set.
std::string fr_nvm_path(const std::string& folder, const std::string& name);

// The name in the folder is a link (to a file, a folder or nothing): it is
// never read, cut or made, since it would reach past the folder.
bool fr_nvm_is_link(const std::string& path);

// Drops the file's trailing 0xFFFFFFFF words on disk and gives its length;
// false when the file does not exist.
bool fr_nvm_trim(const std::string& path, uint32_t* length);

// count bytes of the loader's view of the file from offset (the header's 8
// bytes, then the file's bytes) into out; false when the file cannot be
// read or holds fewer bytes.
bool fr_nvm_read(const std::string& path, uint64_t offset, uint32_t count, uint8_t* out);
