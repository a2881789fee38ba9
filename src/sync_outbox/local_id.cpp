#include "sync_outbox/local_id.hpp"

#include <uuid/uuid.h>

namespace mq::sync_outbox {

std::string new_local_id() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace mq::sync_outbox
