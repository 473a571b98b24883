// Boot and meta files of a flash file as the engine asks for them: by class,
// and handed out whole in a buffer of the caller's.
#pragma once

#include "FlsFile.h"

#include <cstddef>
#include <cstdint>

namespace fls_access_detail {

// Class 0: the first meta file named "*.zip" or "*.xml"; class 18: the meta
// file of the class; others: the boot file of the class. Null when none.
qorv::fls::EmbeddedFile* boot_or_meta_file(qorv::fls::FlsFile& file, uint32_t memory_class);

using Allocate = void* (*)(size_t size);

// A block from allocate with the file's whole contents and a NUL after them;
// null, with size 0, when the block cannot be had. Read errors throw.
uint8_t* contents_with_nul(qorv::fls::EmbeddedFile& file, uint32_t* size, Allocate allocate);

}  // namespace fls_access_detail
