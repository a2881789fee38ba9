// Update package signatures: Ed25519 in the minisign formats. The public key
// and each signature travel as base64 of the whole minisign file text.
//
//   key file:        "untrusted comment: ..." / base64("Ed" + key id(8) + key(32))
//   signature file:  "untrusted comment: ..." / base64(alg(2) + key id(8) + sig(64))
//                    "trusted comment: <text>" / base64(sig over sig(64) + <text>)
//
// alg "ED" signs the BLAKE2b-512 digest of the package, "Ed" the package
// itself. Both signatures must verify and the key ids must match.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.hpp"

namespace mq::updater {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The error says the configured key cannot be read.
Result<MinisignKey> parse_minisign_public_key(std::string_view base64_file);

// Success only when `signature_base64_file` is a signature of `data` made by
// `key`'s secret half.
Result<void> verify_minisign(const MinisignKey& key, std::string_view signature_base64_file,
                             std::span<const std::uint8_t> data);

}  // namespace mq::updater
