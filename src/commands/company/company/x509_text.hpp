// Texts read out of certificate names, shared by the certificate reading and
// the owner check.
#pragma once

#include <optional>
#include <string>

#include <openssl/x509.h>

namespace mq::company::detail {

// The value of a UTF8String, NumericString, PrintableString or IA5String
// whose bytes are valid UTF-8; nullopt for any other string type.
std::optional<std::string> plain_string_value(const ASN1_STRING* value);

// The whole name on one line: "CN=Ana, serialNumber=17..., C=EC".
std::string subject_line(const X509_NAME* name);

}  // namespace mq::company::detail
