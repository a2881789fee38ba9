// The updater's settings. The manifest address and the install mode are the
// fixed configuration's; the public key is a setting with a built-in value,
// so tests can check packages signed with a throw-away key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace mq::updater {

// base64 of a minisign public-key file. Packages are signed with its secret
// half when they are built.
inline constexpr std::string_view kDefaultUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTc2NzdBRDFBQjhCRDE5NQpSV1NWMFl1cjBYcG5s"
    "NFJsekFmcEJUWVVyM1Nubjd4U3NmSExhNjVoTUxIbmc2YzhiREhWVnR4cAo=";
static_assert(kDefaultUpdatePublicKey.size() == 152);

// The {{target}} of the manifest request: this build installs Linux packages.
inline constexpr std::string_view kUpdateTarget = "linux";

// The key in force: kDefaultUpdatePublicKey unless the process set another.
std::string update_public_key();
// nullopt goes back to the built-in key. Safe from any thread.
void set_update_public_key(std::optional<std::string> key);

// The {{arch}} of the manifest request ("x86_64", "aarch64").
std::string_view update_arch();
// The manifest's platform entry for this build: target + "-" + arch.
std::string update_platform_key();

// The manifest address: the scheme, host and port of the built-in cloud
// address, the configured manifest path, and its query with the running
// version, the target and the arch filled in. The error names an address
// that cannot be read.
Result<std::string> update_manifest_url();

}  // namespace mq::updater
