// The libcurl functions the program calls, each defined here with the
// declaration of curl's own headers and forwarding to the function of the
// library opened at the first call. Without the library, each answers its
// failure value; the connection pool is then built over a stand-in share
// handle that no request reaches, because check_request_url refuses every
// request first. The library is looked up once, so a stand-in never meets
// the real library.
#include "cloud/curl_library.hpp"

#include <curl/curl.h>

#include <cstdarg>

#include "platform/shared_library.hpp"

// libcurl declares these functions with an enum last before the variable
// arguments; clang warns that an enum may be promoted, but curl's enums are
// int-sized, so va_start finds the arguments where the callers put them.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

namespace mq::cloud {
namespace {

platform::LazyLibrary& curl_library() {
  static platform::LazyLibrary library("libcurl.so.4", "conexiones HTTPS", "libcurl4");
  return library;
}

template <typename Fn>
Fn* curl_function(const char* name) {
  return reinterpret_cast<Fn*>(curl_library().function(name));
}

// Never given to libcurl: it only exists while libcurl does not.
char g_stand_in_share;
CURLSH* const kStandInShare = reinterpret_cast<CURLSH*>(&g_stand_in_share);

}  // namespace

std::string curl_library_missing() { return curl_library().missing_text(); }

}  // namespace mq::cloud

using mq::cloud::curl_function;
using mq::cloud::kStandInShare;

extern "C" {

CURLcode curl_global_init(long flags) {
  static auto* const real = curl_function<decltype(curl_global_init)>("curl_global_init");
  // Nothing to set up without the library: its absence is told per request.
  return real != nullptr ? real(flags) : CURLE_OK;
}

CURLSH* curl_share_init(void) {
  static auto* const real = curl_function<decltype(curl_share_init)>("curl_share_init");
  return real != nullptr ? real() : kStandInShare;
}

// Each option takes one value, of the kind its group of options names.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  static auto* const real = curl_function<decltype(curl_share_setopt)>("curl_share_setopt");
  if (real == nullptr) return share == kStandInShare ? CURLSHE_OK : CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode code = CURLSHE_BAD_OPTION;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      code = real(share, option, va_arg(args, int));
      break;
    case CURLSHOPT_LOCKFUNC:
      code = real(share, option, va_arg(args, curl_lock_function));
      break;
    case CURLSHOPT_UNLOCKFUNC:
      code = real(share, option, va_arg(args, curl_unlock_function));
      break;
    case CURLSHOPT_USERDATA:
      code = real(share, option, va_arg(args, void*));
      break;
    default:
      break;
  }
  va_end(args);
  return code;
}

CURL* curl_easy_init(void) {
  static auto* const real = curl_function<decltype(curl_easy_init)>("curl_easy_init");
  return real != nullptr ? real() : nullptr;
}

// The option's number says the kind of its one value, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  static auto* const real = curl_function<decltype(curl_easy_setopt)>("curl_easy_setopt");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = real(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real(curl, option, va_arg(args, void (*)(void)));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = real(curl, option, va_arg(args, curl_off_t));
  } else {
    code = real(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  static auto* const real = curl_function<decltype(curl_easy_getinfo)>("curl_easy_getinfo");
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode code = real(curl, info, va_arg(args, void*));
  va_end(args);
  return code;
}

CURLcode curl_easy_perform(CURL* curl) {
  static auto* const real = curl_function<decltype(curl_easy_perform)>("curl_easy_perform");
  return real != nullptr ? real(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
  static auto* const real = curl_function<decltype(curl_easy_cleanup)>("curl_easy_cleanup");
  if (real != nullptr) real(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  static auto* const real = curl_function<decltype(curl_easy_strerror)>("curl_easy_strerror");
  return real != nullptr ? real(code) : "libcurl no está disponible";
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  static auto* const real = curl_function<decltype(curl_slist_append)>("curl_slist_append");
  return real != nullptr ? real(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  static auto* const real = curl_function<decltype(curl_slist_free_all)>("curl_slist_free_all");
  if (real != nullptr) real(list);
}

curl_mime* curl_mime_init(CURL* easy) {
  static auto* const real = curl_function<decltype(curl_mime_init)>("curl_mime_init");
  return real != nullptr ? real(easy) : nullptr;
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  static auto* const real = curl_function<decltype(curl_mime_addpart)>("curl_mime_addpart");
  return real != nullptr ? real(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  static auto* const real = curl_function<decltype(curl_mime_name)>("curl_mime_name");
  return real != nullptr ? real(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  static auto* const real = curl_function<decltype(curl_mime_data)>("curl_mime_data");
  return real != nullptr ? real(part, data, size) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filedata(curl_mimepart* part, const char* filename) {
  static auto* const real = curl_function<decltype(curl_mime_filedata)>("curl_mime_filedata");
  return real != nullptr ? real(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* filename) {
  static auto* const real = curl_function<decltype(curl_mime_filename)>("curl_mime_filename");
  return real != nullptr ? real(part, filename) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  static auto* const real = curl_function<decltype(curl_mime_type)>("curl_mime_type");
  return real != nullptr ? real(part, type) : CURLE_FAILED_INIT;
}

void curl_mime_free(curl_mime* mime) {
  static auto* const real = curl_function<decltype(curl_mime_free)>("curl_mime_free");
  if (real != nullptr) real(mime);
}

CURLU* curl_url(void) {
  static auto* const real = curl_function<decltype(curl_url)>("curl_url");
  return real != nullptr ? real() : nullptr;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  static auto* const real = curl_function<decltype(curl_url_set)>("curl_url_set");
  return real != nullptr ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** text, unsigned int flags) {
  static auto* const real = curl_function<decltype(curl_url_get)>("curl_url_get");
  return real != nullptr ? real(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

void curl_url_cleanup(CURLU* url) {
  static auto* const real = curl_function<decltype(curl_url_cleanup)>("curl_url_cleanup");
  if (real != nullptr) real(url);
}

void curl_free(void* p) {
  static auto* const real = curl_function<decltype(curl_free)>("curl_free");
  if (real != nullptr) real(p);
}

}  // extern "C"
