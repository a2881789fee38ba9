#include <dlfcn.h>
#include <fmt/format.h>

#include "platform/shared_library.hpp"

namespace mq::platform {

void LazyLibrary::open() {
  std::call_once(m_opened, [this] {
    // Its symbols stay out of the global scope: each is looked up through the
    // handle, never by another library.
    m_handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (m_handle != nullptr) return;
    const char* why = ::dlerror();
    m_error = fmt::format("No se pudo cargar la biblioteca {} ({}): {}. Instala el paquete {}.", m_soname, m_purpose,
                          why != nullptr ? why : "motivo desconocido", m_package);
  });
}

void* LazyLibrary::function(const char* name) {
  open();
  return m_handle != nullptr ? ::dlsym(m_handle, name) : nullptr;
}

std::string LazyLibrary::missing_text() {
  open();
  return m_error;
}

}  // namespace mq::platform
