/*
 * Opens a PKCS#12 file and pairs its private keys with their certificates. open_pkcs12 settles the
 * pass phrase against the file's integrity code, then unpacks the content section by section while
 * collect gathers keys and certificates into one flat list of bags. Pairing waits until that list
 * is complete, since a key and its certificate may sit in different sections. OpenSSL reports
 * failures through an error queue per thread, so the code empties it at the points where stale
 * entries could be mistaken for a later failure.
 */
#include "commands/company/company/pkcs12_store.hpp"

#include <mutex>
#include <optional>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

namespace mq::company::detail {
namespace {

// Files made before OpenSSL 3 (and by many signing authorities) encrypt
// their certificates with RC2-40, which only the legacy provider has. Loading
// any provider switches off the implicit default one, so both are loaded.
// The providers stay loaded for the life of the process; their handles are
// kept so the leak checker finds what they hold.
OSSL_PROVIDER* g_legacy_provider = nullptr;
OSSL_PROVIDER* g_default_provider = nullptr;

void load_providers() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_legacy_provider = OSSL_PROVIDER_load(nullptr, "legacy");
    g_default_provider = OSSL_PROVIDER_load(nullptr, "default");
    // A provider that fails to load leaves errors in the queue; they are dropped here, and the
    // failure shows only if a file needs its algorithms.
    ERR_clear_error();
  });
}

struct Pkcs12Free {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// One key or certificate lifted out of the file. It owns what it holds, so it outlives the OpenSSL
// structures it was read from.
struct Bag {
  std::string local_key_id;  // empty when the bag has none
  PkeyPtr key;               // set for key bags
  X509Ptr cert;              // set for certificate bags
};

std::string local_key_id(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* attr = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (attr == nullptr || attr->type != V_ASN1_OCTET_STRING || attr->value.octet_string == nullptr) return {};
  const ASN1_OCTET_STRING* id = attr->value.octet_string;
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(id)),
                     static_cast<std::size_t>(ASN1_STRING_length(id)));
}

// The pass phrase as OpenSSL takes it: a NUL-terminated text and its length,
// or no pass phrase at all (some tools write empty-password files that way).
struct Pass {
  std::optional<std::string> text;
  const char* data() const { return text ? text->c_str() : nullptr; }
  int size() const { return text ? static_cast<int>(text->size()) : 0; }
};

// Appends the keys and X.509 certificates of one bag list to out, going into nested lists. The
// first unreadable item ends the walk with an error, and bags added before it stay in out. Other
// bag kinds are skipped.
std::optional<OpenError> collect(const STACK_OF(PKCS12_SAFEBAG) * bags, const Pass& pass, std::vector<Bag>& out,
                                 int depth) {
  // The top list is depth 0, so four levels of nesting are accepted and a fifth is refused, which
  // bounds the recursion on a crafted or damaged file.
  if (depth > 4) return OpenError{OpenFailure::Unreadable, "contenido anidado demasiado profundo"};
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag: {
        PkeyPtr key(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
        if (!key) return OpenError{OpenFailure::Unreadable, take_openssl_error("clave privada ilegible")};
        out.push_back(Bag{local_key_id(bag), std::move(key), nullptr});
        break;
      }
      case NID_pkcs8ShroudedKeyBag: {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS12_decrypt_skey(bag, pass.data(), pass.size());
        if (p8 == nullptr) return OpenError{OpenFailure::Unreadable, take_openssl_error("clave privada ilegible")};
        PkeyPtr key(EVP_PKCS82PKEY(p8));
        // The decrypted key info belongs to this code, unlike the borrowed one of a plain key bag,
        // so it is released before the result is tested.
        PKCS8_PRIV_KEY_INFO_free(p8);
        if (!key) return OpenError{OpenFailure::Unreadable, take_openssl_error("clave privada ilegible")};
        out.push_back(Bag{local_key_id(bag), std::move(key), nullptr});
        break;
      }
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
        X509Ptr cert(PKCS12_SAFEBAG_get1_cert(bag));
        if (!cert) return OpenError{OpenFailure::Unreadable, take_openssl_error("certificado ilegible")};
        out.push_back(Bag{local_key_id(bag), nullptr, std::move(cert)});
        break;
      }
      case NID_safeContentsBag:
        if (auto failed = collect(PKCS12_SAFEBAG_get0_safes(bag), pass, out, depth + 1)) return failed;
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

// The certificate of a key: the one with the same local key id, else the
// first whose public key is the key's.
const Bag* certificate_of(const Bag& key, const std::vector<Bag>& bags) {
  if (!key.local_key_id.empty()) {
    for (const auto& b : bags) {
      // The key's own bag is in this list with the same id; testing cert skips it.
      if (b.cert && b.local_key_id == key.local_key_id) return &b;
    }
  }
  for (const auto& b : bags) {
    if (b.cert && X509_check_private_key(b.cert.get(), key.key.get()) == 1) return &b;
  }
  // Each certificate that does not match may leave a mismatch error in the queue, and having no
  // certificate is not a failure here.
  ERR_clear_error();
  return nullptr;
}

}  // namespace

std::string take_openssl_error(std::string_view fallback) {
  // ERR_get_error takes the oldest entry, usually the closest to the cause; the rest are discarded
  // so that they cannot surface in a later message.
  const unsigned long first = ERR_get_error();
  ERR_clear_error();
  if (first == 0) return std::string(fallback);
  char buf[256];
  ERR_error_string_n(first, buf, sizeof buf);
  return buf;
}

std::variant<std::vector<KeyEntry>, OpenError> open_pkcs12(std::span<const std::uint8_t> bytes,
                                                           std::string_view pass_text) {
  load_providers();
  ERR_clear_error();
  // d2i_PKCS12 advances the pointer it is given, so it gets a local copy.
  const unsigned char* p = bytes.data();
  std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) return OpenError{OpenFailure::Unreadable, take_openssl_error("no es un archivo PKCS#12")};

  Pass pass{std::string(pass_text)};
  if (PKCS12_mac_present(p12.get()) == 1) {
    bool verified = PKCS12_verify_mac(p12.get(), pass.data(), pass.size()) == 1;
    // An empty pass phrase and an absent one derive different keys in PKCS#12. The empty text is
    // tried first; if it fails, text is reset so that the decryption calls below also pass null. A
    // file without an integrity code skips this whole check, and a wrong pass phrase then shows up
    // as Unreadable when decryption fails.
    if (!verified && pass_text.empty()) {
      pass.text.reset();
      verified = PKCS12_verify_mac(p12.get(), nullptr, 0) == 1;
    }
    if (!verified) {
      ERR_clear_error();
      return OpenError{OpenFailure::WrongPassword, "la clave no abre el archivo"};
    }
  }

  STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
  if (safes == nullptr) return OpenError{OpenFailure::Unreadable, take_openssl_error("contenido ilegible")};
  std::vector<Bag> bags;
  std::optional<OpenError> failed;
  for (int i = 0; i < sk_PKCS7_num(safes) && !failed; ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes, i);
    STACK_OF(PKCS12_SAFEBAG)* content = nullptr;
    if (PKCS7_type_is_data(p7)) {
      content = PKCS12_unpack_p7data(p7);
    } else if (PKCS7_type_is_encrypted(p7)) {
      content = PKCS12_unpack_p7encdata(p7, pass.data(), pass.size());
    } else {
      continue;
    }
    if (content == nullptr) {
      failed = OpenError{OpenFailure::Unreadable, take_openssl_error("contenido ilegible")};
      break;
    }
    failed = collect(content, pass, bags, 0);
    // Freed whether or not collect failed; the bags hold their own keys and certificate
    // references.
    sk_PKCS12_SAFEBAG_pop_free(content, PKCS12_SAFEBAG_free);
  }
  sk_PKCS7_pop_free(safes, PKCS7_free);
  if (failed) return *failed;

  std::vector<KeyEntry> entries;
  for (const auto& b : bags) {
    if (!b.key) continue;
    KeyEntry entry;
    if (const Bag* cert = certificate_of(b, bags)) {
      // The bag and the entry each free the certificate through their own X509Ptr, so the entry
      // needs a reference of its own; without it the certificate would be freed twice.
      X509_up_ref(cert->cert.get());
      entry.chain.emplace_back(cert->cert.get());
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace mq::company::detail
