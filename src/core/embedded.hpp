// Files carried inside the program, generated at build time (see
// cmake/embed_files.cmake). Each set is a span named by its generator.
#pragma once

#include <span>
#include <string_view>

namespace mq::embedded {

struct EmbeddedFile {
  std::string_view path;  // relative to the set's base folder, with a leading "/"
  std::string_view data;
};

}  // namespace mq::embedded
