// Windows: custom resource types in the program's own module.
#include "ProgramResources.h"

#include <windows.h>

// Finds a resource by id and type in the running executable and copies it out; false means the
// lookup failed and leaves bytes untouched, while an empty or unloadable one gives true with bytes
// cleared.
bool FindProgramResource(int id, const char* type, std::string& bytes) {
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  const DWORD size = SizeofResource(nullptr, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) {
    bytes.clear();
    return true;
  }
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}
