// The resource files compiled into the native program (generated table).
#pragma once

#include <cstddef>

struct EmbeddedResource {
  int id;
  const char* type;
  const unsigned char* data;
  size_t size;
};

extern const EmbeddedResource kEmbeddedResources[3];
