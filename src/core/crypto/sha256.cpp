#include "core/crypto/sha256.hpp"

#include <openssl/evp.h>

#include <cstdlib>

namespace mq::crypto {
namespace {

std::string hex_of(const unsigned char* digest, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * size, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return out;
}

// Fetched once: OpenSSL's one-shot call looks the algorithm up each time,
// a cost that shows when every pulled product is digested.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (algorithm == nullptr) std::abort();
  return algorithm;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, sha256_algorithm(), nullptr) != 1) std::abort();
  return hex_of(digest, size);
}

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
  std::string digest;  // set once hex_digest() ran
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
  m_state->context = EVP_MD_CTX_new();
  // Only a process out of memory fails here; a wrong digest would go unseen.
  if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, sha256_algorithm(), nullptr) != 1) std::abort();
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view piece) {
  if (!m_state->digest.empty() || piece.empty()) return;
  if (EVP_DigestUpdate(m_state->context, piece.data(), piece.size()) != 1) std::abort();
}

std::string Sha256::hex_digest() {
  if (m_state->digest.empty()) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(m_state->context, digest, &size) != 1) std::abort();
    m_state->digest = hex_of(digest, size);
  }
  return m_state->digest;
}

}  // namespace mq::crypto
