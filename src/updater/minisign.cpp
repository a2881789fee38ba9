/*
 * Reads minisign key and signature files and checks a package against them with OpenSSL. Both file
 * kinds go through the same line splitter, and their payload lines are then decoded a second time
 * from base64. Verification moves from format to key id, then to the package signature, and last
 * to the signature over the trusted comment. A failed step ends it with an error.
 */
#include "updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.hpp"

namespace mq::updater {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureLength = 64;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// The lines of a decoded minisign file, without their line ends.
std::optional<std::vector<std::string>> file_lines(std::string_view base64_file) {
  auto bytes = text::base64_decode(base64_file);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line end adds no empty line, while blank lines in between are kept, so the callers'
  // fixed indexes hold: "a\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

bool ed25519_verify(const MinisignKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key.public_key.data(), key.public_key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  // Ed25519 does its own hashing, so OpenSSL requires the digest argument to be null and the
  // message to be passed whole in one call.
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL can answer 0 or a negative value on failure, so only exactly 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::vector<std::uint8_t>> blake2b512(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  // The buffer has room for the largest OpenSSL digest and is cut to the length actually written.
  digest.resize(length);
  return digest;
}

}  // namespace

Result<MinisignKey> parse_minisign_public_key(std::string_view base64_file) {
  const Error unreadable{"La clave pública de actualizaciones no es válida."};
  auto lines = file_lines(base64_file);
  if (!lines || lines->size() < 2) return unreadable;
  auto raw = text::base64_decode((*lines)[1]);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key; the size is tested
  // first so that the indexing and copies below stay in range.
  if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') return unreadable;
  MinisignKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.public_key.begin());
  return key;
}

Result<void> verify_minisign(const MinisignKey& key, std::string_view signature_base64_file,
                             std::span<const std::uint8_t> data) {
  const Error malformed{"La firma del paquete de actualización no tiene un formato válido."};
  const Error mismatch{"La firma del paquete de actualización no coincide con la clave pública."};
  auto lines = file_lines(signature_base64_file);
  if (!lines || lines->size() < 4) return malformed;
  auto sig = text::base64_decode((*lines)[1]);
  // 2 + 8 + 64 = 74 bytes, which makes the fixed offsets 2 and 10 below valid.
  if (!sig || sig->size() != 2 + 8 + kSignatureLength) return malformed;
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return malformed;
  // Compared before any cryptography so that a package signed with another key gets its own
  // message instead of a general mismatch.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return Error{"La firma del paquete de actualización se hizo con otra clave."};
  }
  // A view into `sig`, which must outlive it.
  const std::span<const std::uint8_t> signature(sig->data() + 10, kSignatureLength);

  // Declared outside the branch because the span passed to the verification points into it.
  std::optional<std::vector<std::uint8_t>> digest;
  if (prehashed) {
    digest = blake2b512(data);
    if (!digest) return mismatch;
  }
  if (!ed25519_verify(key, signature, prehashed ? std::span<const std::uint8_t>(*digest) : data)) {
    return mismatch;
  }

  const std::string& trusted = (*lines)[2];
  if (!trusted.starts_with(kTrustedPrefix)) return malformed;
  auto global = text::base64_decode((*lines)[3]);
  if (!global || global->size() != kSignatureLength) return malformed;
  // The second signature covers the 64 signature bytes followed by the comment text without its
  // prefix. This binds the comment to this package signature: a comment taken from another
  // signature file fails here.
  std::vector<std::uint8_t> signed_comment(signature.begin(), signature.end());
  signed_comment.insert(signed_comment.end(), trusted.begin() + kTrustedPrefix.size(), trusted.end());
  if (!ed25519_verify(key, *global, signed_comment)) return mismatch;
  return success();
}

}  // namespace mq::updater
