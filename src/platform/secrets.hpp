// Protection at rest of the credentials the program stores (the cloud access
// token, the signature pass phrase, the SRI portal password): every writer
// stores protect_secret's text and every reader goes through
// unprotect_secret.
//
// The protected text is "mqsec1:" followed by Base64 of nonce, ciphertext and
// tag of AES-256-GCM under a 256-bit key of the current user, kept in a 0600
// file outside the data folder ($XDG_CONFIG_HOME, default ~/.config, then the
// application identifier, then "secret.key"). A copied database is therefore
// unreadable without the user's key file. The prefix is written to storage:
// never change it; a new form gets a new prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::platform {

// The text to store for a secret. The first call of the user creates the key
// file. Fails with a Spanish sentence when the key cannot be created or read;
// the caller then must not store the secret in clear.
Result<std::string> protect_secret(std::string_view plain);

// The secret behind a stored text. A text without the prefix was stored in
// clear by an earlier version and comes back unchanged. A protected text that
// cannot be read back (another user's key, no key file, altered or cut text)
// is nullopt: the caller treats it as no value stored.
std::optional<std::string> unprotect_secret(std::string_view stored);

}  // namespace mq::platform
