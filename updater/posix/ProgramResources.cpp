// Native: the resource files are compiled in (the generated table).
#include "ProgramResources.h"

#include "FirmhandResourceTable.h"

#include <cstring>

bool FindProgramResource(int id, const char* type, std::string& bytes) {
  for (const EmbeddedResource& resource : kEmbeddedResources) {
    if (resource.id == id && std::strcmp(resource.type, type) == 0) {
      bytes.assign(reinterpret_cast<const char*>(resource.data), resource.size);
      return true;
    }
  }
  return false;
}
