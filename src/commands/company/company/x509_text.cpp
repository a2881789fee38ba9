/*
 * Turns OpenSSL name data into std::string: plain_string_value copies one attribute and refuses
 * what is not plain text, while subject_line prints a whole name through a memory BIO.
 */
#include "commands/company/company/x509_text.hpp"

#include <memory>

#include <openssl/bio.h>

#include "core/text/utf8.hpp"

namespace mq::company::detail {

std::optional<std::string> plain_string_value(const ASN1_STRING* value) {
  if (value == nullptr) return std::nullopt;
  switch (ASN1_STRING_type(value)) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
      break;
    default:
      return std::nullopt;
  }
  std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                   static_cast<std::size_t>(ASN1_STRING_length(value)));
  // The type tag does not prove the contents, so the bytes are checked too.
  if (!text::is_utf8(text)) return std::nullopt;
  return text;
}

std::string subject_line(const X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
  if (!out) return {};
  // RFC 2253 escaping with every string converted to UTF-8 (accented names
  // stay readable), ", " between attributes, "=" without blanks, the short
  // attribute names.
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // BIO_get_mem_data lends a pointer into the BIO's own buffer, so the text is copied before out
  // frees it.
  const long len = BIO_get_mem_data(out.get(), &data);
  return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

}  // namespace mq::company::detail
