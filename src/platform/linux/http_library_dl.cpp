// The HTTP library's shared object is embedded in the program
// (http_library_bytes.cpp), so the program stays one file for updates and
// rollbacks; at the first use it is written to an anonymous memory file and
// opened from there, once for the process.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/failure/failure.hpp"
#include "platform/http_library.hpp"

extern "C" const unsigned char mq_http_library_bytes[];
extern "C" const unsigned char mq_http_library_bytes_end[];

namespace mq::platform::http {
namespace {

constexpr std::string_view kMissing = "No se pudo cargar el servidor HTTP del programa";

Result<const Library*> open_embedded_library() {
  const int fd = ::memfd_create("merquelia-http", MFD_CLOEXEC);
  if (fd < 0) return system_failure(errno, fmt::format("{}", kMissing));
  const unsigned char* at = mq_http_library_bytes;
  while (at < mq_http_library_bytes_end) {
    const ssize_t n = ::write(fd, at, static_cast<std::size_t>(mq_http_library_bytes_end - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      return system_failure(error, fmt::format("{}", kMissing));
    }
    at += n;
  }
  // The file stays open: the sanitizers' reports read the library's symbols from it.
  const std::string path = fmt::format("/proc/self/fd/{}", fd);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    ::close(fd);
    return Error{fmt::format("{}: {}. Instala el paquete libcpp-httplib0.11.", kMissing,
                             why != nullptr ? why : "motivo desconocido")};
  }
  auto* entry = reinterpret_cast<decltype(&mq_http_library)>(::dlsym(handle, "mq_http_library"));
  if (entry == nullptr) return Error{fmt::format("{}: le falta su función de entrada.", kMissing)};
  return entry();
}

}  // namespace

Result<const Library*> library() {
  static const Result<const Library*> opened = open_embedded_library();
  return opened;
}

}  // namespace mq::platform::http
