// A file's fingerprint, read in pieces so a file of any size is never held whole.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/crypto/sha256.hpp"
#include "core/failure/failure.hpp"

namespace mq::crypto {

Result<std::string> sha256_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_failure(errno, "Error abriendo archivo para hash");
  Sha256 hasher;
  char piece[8192];
  while (true) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return system_failure(error, "Error leyendo para hash");
    }
    if (n == 0) break;
    hasher.update(std::string_view(piece, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return hasher.hex_digest();
}

}  // namespace mq::crypto
