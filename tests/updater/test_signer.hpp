// A throw-away update-signing key for tests: a fresh Ed25519 key pair with
// its public half in the updater's configured form, and minisign signatures
// made with its secret half.
#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/base64.hpp"

namespace mq::testing {

// Each object makes its own key pair, so two signers stand for two unrelated keys. The secret key
// is owned through a unique_ptr, so a signer can be moved but not copied. Any OpenSSL failure
// aborts the test program, since no result would mean anything after it.
class TestSigner {
 public:
  // Prehashed signs the BLAKE2b-512 digest of the data and marks the line "ED"; Legacy signs the
  // data itself and marks it "Ed".
  enum class Alg { Prehashed, Legacy };

  TestSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) std::abort();
    EVP_PKEY_CTX_free(ctx);
    // Ownership passes to m_key here; the plain pointer is only borrowed for reading the public
    // half below.
    m_key.reset(key);
    std::size_t len = m_public.size();
    if (EVP_PKEY_get_raw_public_key(key, m_public.data(), &len) != 1) std::abort();
    // The id is derived from the first 8 public bytes, so it stays the same for one signer and
    // differs between signers unless those bytes coincide.
    for (std::size_t i = 0; i < m_key_id.size(); ++i) m_key_id[i] = static_cast<std::uint8_t>(m_public[i] ^ 0x5a);
  }

  // base64 of the minisign public-key file.
  std::string public_key() const {
    // The key marker is "Ed" for both signature kinds. With 8 bytes of id and 32 of key the line
    // holds 42 bytes; it is encoded once by itself and again with the whole file.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
    raw.append(reinterpret_cast<const char*>(m_public.data()), m_public.size());
    return text::base64_encode("untrusted comment: minisign public key TEST\n" + text::base64_encode(raw) + "\n");
  }

  // base64 of the minisign signature file of `data`.
  std::string sign(std::string_view data, Alg alg = Alg::Prehashed,
                   std::string trusted_comment = "timestamp:1700000000\tfile:package.tar.gz") const {
    std::string message(data);
    if (alg == Alg::Prehashed) {
      unsigned char digest[EVP_MAX_MD_SIZE];
      unsigned int n = 0;
      if (EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr) != 1) std::abort();
      // From here the message is the 64-byte digest, so the signing step below is the same for
      // both kinds.
      message.assign(reinterpret_cast<const char*>(digest), n);
    }
    const std::string signature = raw_sign(message);
    std::string line = alg == Alg::Prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(m_key_id.data()), m_key_id.size());
    line += signature;
    // Covers the 64 raw signature bytes followed by the comment text, without the "trusted
    // comment: " label. Changing either one breaks it.
    const std::string global = raw_sign(signature + trusted_comment);
    return text::base64_encode("untrusted comment: signature from minisign secret key\n" +
                               text::base64_encode(line) + "\ntrusted comment: " + trusted_comment + "\n" +
                               text::base64_encode(global) + "\n");
  }

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };

  // Ed25519 hashes internally, so no digest is named at initialisation, and OpenSSL requires the
  // whole message in one call. The result is 64 bytes.
  std::string raw_sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key.get()) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
      std::abort();
    }
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig), len);
  }

  std::unique_ptr<EVP_PKEY, KeyFree> m_key;
  std::array<std::uint8_t, 32> m_public{};
  std::array<std::uint8_t, 8> m_key_id{};
};

}  // namespace mq::testing
