#include "sync_outbox/local_id.hpp"

#include <openssl/rand.h>
#include <uuid/uuid.h>

namespace mq::sync_outbox {

std::string new_local_id() {
  // OpenSSL's generator runs in user space; libuuid reseeds on every call,
  // which an import of thousands of rows feels.
  unsigned char id[16];
  if (RAND_bytes(id, sizeof id) != 1) uuid_generate_random(id);
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace mq::sync_outbox
