// The SRI's documents as they come back: a downloaded document put into
// UTF-8, and a stored RIDE's payload; outside input, as the cloud hands them
// on from the SRI.
#include <iconv.h>

#include <cerrno>

#include "cloud/http_client.hpp"
#include "commands/fiscal/sale_documents/operations.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::sale_documents {

// Prepares text from outside for the rest of the program. A stored RIDE loses everything up to its
// first comma and the white space around the rest, so "data:application/pdf;base64,JVBE" gives
// "JVBE"; without a comma it is only trimmed, and the Base64 is not checked here. A downloaded
// document comes back as UTF-8, converted from the charset its content type names, or as an error.
std::string ride_base64_payload(std::string_view stored) {
  const auto comma = stored.find(',');
  if (comma != std::string_view::npos) stored.remove_prefix(comma + 1);
  return std::string(text::trim_unicode_space(stored));
}

Result<std::string> sri_document_text(const cloud::HttpResponse& answer) {
  std::string charset = "utf-8";
  if (const auto type = answer.header("content-type")) {
    const std::string lower = text::ascii_lower(*type);
    // For `text/xml; charset="ISO-8859-1"; x=1` the value is cut at the ';' and unquoted to
    // iso-8859-1. An empty value keeps utf-8.
    if (const auto at = lower.find("charset="); at != std::string::npos) {
      std::string_view value = std::string_view(lower).substr(at + 8);
      value = value.substr(0, value.find(';'));
      value = text::trim_unicode_space(value);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) charset = std::string(value);
    }
  }
  if (charset == "utf-8" || charset == "utf8") {
    // The repaired copy is only a test: a difference means invalid UTF-8, and the body is refused,
    // not altered.
    if (text::repair_utf8(answer.body) != answer.body) {
      return Error{"Error leyendo el XML: el texto no es UTF-8 válido"};
    }
    return answer.body;
  }
  iconv_t cd = ::iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return Error{"Error leyendo el XML: juego de caracteres desconocido (" + charset + ")"};
  }
  std::string out;
  std::string in = answer.body;
  char* src = in.data();
  std::size_t left = in.size();
  char buffer[4096];
  bool failed = false;
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t done = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    // E2BIG only means the buffer is full: its bytes are already appended and src and left have
    // advanced, so the loop goes on.
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      failed = true;
      break;
    }
  }
  ::iconv_close(cd);
  if (failed) return Error{"Error leyendo el XML: el texto no está en " + charset};
  return out;
}

}  // namespace mq::sale_documents
