#include "sync_outbox/local_id.hpp"

#include <openssl/rand.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cstddef>
#include <cstring>

namespace mq::sync_outbox {

namespace {

// OpenSSL's generator runs in user space; libuuid reseeds on every call,
// which an import of thousands of rows feels. A draw from it costs about the
// same whatever its size, and tens of microseconds once a sale's work has
// pushed the generator out of the caches: the ids of a thread are drawn a
// block at a time. A process forked from this one draws its own.
class IdBytes {
 public:
  bool take(unsigned char (&id)[16]) {
    const pid_t pid = ::getpid();
    if (m_used == sizeof m_block || pid != m_pid) {
      if (RAND_bytes(m_block, static_cast<int>(sizeof m_block)) != 1) return false;
      m_used = 0;
      m_pid = pid;
    }
    std::memcpy(id, m_block + m_used, sizeof id);
    // Handed out once: the bytes of an id given never stay behind.
    std::memset(m_block + m_used, 0, sizeof id);
    m_used += sizeof id;
    return true;
  }

 private:
  unsigned char m_block[32 * 16] = {};
  std::size_t m_used = sizeof m_block;
  pid_t m_pid = 0;
};

}  // namespace

std::string new_local_id() {
  thread_local IdBytes bytes;
  unsigned char id[16];
  if (!bytes.take(id)) uuid_generate_random(id);
  id[6] = static_cast<unsigned char>((id[6] & 0x0F) | 0x40);  // version 4
  id[8] = static_cast<unsigned char>((id[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace mq::sync_outbox
