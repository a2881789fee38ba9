/*
 * Lets libuuid make and print the id; the buffer's 37th byte is the terminating NUL.
 */
#include "core/text/uuid.hpp"

#include <uuid/uuid.h>

namespace mq::text {

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace mq::text
