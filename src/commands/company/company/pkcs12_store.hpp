// Opening an electronic signature file (PKCS#12) with its pass phrase, for
// the signature reading and the owner check of this unit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <openssl/x509.h>

namespace mq::company::detail {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// One private key of the store with its certificate chain. The chain holds
// the certificate that belongs to the key (matched by the local key id, else
// by the public key), or nothing when the store has none for it.
struct KeyEntry {
  std::vector<X509Ptr> chain;
};

enum class OpenFailure {
  WrongPassword,  // the integrity check failed with this pass phrase
  Unreadable,     // anything else; the message is OpenSSL's
};

struct OpenError {
  OpenFailure kind;
  std::string message;
};

// The private-key entries in the file's order. Older files encrypted with
// RC2 or 3DES open too: the legacy provider is loaded on first use.
std::variant<std::vector<KeyEntry>, OpenError> open_pkcs12(std::span<const std::uint8_t> bytes,
                                                           std::string_view pass);

// The text of OpenSSL's error queue (emptied), or `fallback` when it is empty.
std::string take_openssl_error(std::string_view fallback);

}  // namespace mq::company::detail
