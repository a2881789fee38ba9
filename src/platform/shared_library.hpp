// A shared library opened at its first use instead of at the program's start:
// a program that never needs it neither loads nor relocates it, nor the
// libraries it needs in turn. The library's users call it through functions
// of the same names that look each one up here (cloud/curl_library,
// platform/linux/cups_library).
#pragma once

#include <mutex>
#include <string>

namespace mq::platform {

class LazyLibrary {
 public:
  // `soname`: the file the loader looks for ("libcurl.so.4"); `purpose`: what
  // the program uses it for; `package`: the Debian package that installs it.
  // Both are named in the error.
  LazyLibrary(const char* soname, const char* purpose, const char* package)
      : m_soname(soname), m_purpose(purpose), m_package(package) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The address of the library's function `name`, opening the library at the
  // first call; nullptr when the library cannot be opened or lacks the
  // function. Opened once: a library that could not be opened stays missing
  // for the rest of the process.
  void* function(const char* name);

  // function(name) as the type the library's header declares for it.
  template <typename Fn>
  Fn* function_as(const char* name) {
    return reinterpret_cast<Fn*>(function(name));
  }

  // Empty while the library can be used; otherwise why not, as a Spanish
  // sentence that names the library and the package to install.
  std::string missing_text();

 private:
  void open();

  const char* m_soname;
  const char* m_purpose;
  const char* m_package;
  std::once_flag m_opened;
  void* m_handle = nullptr;
  std::string m_error;
};

}  // namespace mq::platform
