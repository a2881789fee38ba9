#include "commands/company/auth/pin_hash.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "core/crypto/sha256.hpp"
#include "core/text/unicode_space.hpp"

namespace mq {
namespace {

constexpr unsigned long kCost = 12;
std::atomic<unsigned long> g_test_cost{0};

// "$2b$" or "$2a$"/"$2y$", two cost digits, "$", 53 characters of bcrypt's
// base64 alphabet (22 of salt, 31 of hash).
bool is_bcrypt_hash(std::string_view s) {
  if (s.size() != 60 || s[0] != '$' || s[1] != '2' || s[3] != '$' || s[6] != '$') return false;
  if (s[2] != 'a' && s[2] != 'b' && s[2] != 'y') return false;
  if (s[4] < '0' || s[4] > '3' || s[5] < '0' || s[5] > '9') return false;
  // Each step of cost doubles the check: a stored cost above the program's
  // own (31 takes days) would hold the caller, a try count's lock with it.
  if ((s[4] - '0') * 10 + (s[5] - '0') > static_cast<int>(kCost)) return false;
  for (char c : s.substr(7)) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '/';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string> hash_pin(std::string_view pin) {
  const std::string trimmed(text::trim_unicode_space(pin));
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null entropy source lets libcrypt read the system's random source.
  const unsigned long test_cost = g_test_cost.load(std::memory_order_relaxed);
  if (crypt_gensalt_rn("$2b$", test_cost != 0 ? test_cost : kCost, nullptr, 0, salt, sizeof salt) == nullptr) {
    return Error{"No se pudo proteger el PIN."};
  }
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_r(trimmed.c_str(), salt, data.get());
  if (out == nullptr || !is_bcrypt_hash(out)) return Error{"No se pudo proteger el PIN."};
  return std::string(out);
}

void for_test_set_pin_hash_cost(unsigned long cost) { g_test_cost.store(cost, std::memory_order_relaxed); }

bool verify_pin(std::string_view pin, std::string_view stored_hash) {
  if (!is_bcrypt_hash(stored_hash)) return false;
  const std::string trimmed(text::trim_unicode_space(pin));
  const std::string setting(stored_hash);
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_r(trimmed.c_str(), setting.c_str(), data.get());
  if (out == nullptr || std::strlen(out) != setting.size()) return false;
  return CRYPTO_memcmp(out, setting.data(), setting.size()) == 0;
}

std::string pin_lookup(std::string_view pin) {
  return crypto::sha256_hex(text::trim_unicode_space(pin));
}

}  // namespace mq
