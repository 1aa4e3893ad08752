// Resources compiled into the executable as data (tools/embed writes the table).
#pragma once

#include <cstddef>

namespace tk {

struct EmbeddedResource {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedResource kEmbeddedResources[];
extern const std::size_t kEmbeddedResourceCount;

}  // namespace tk
