// The support key's registration with the cloud's support service: once per
// program start, for the signed-in company, with the access token as the
// credential (the key is what is being registered, so it cannot vouch for
// itself).
#pragma once

#include <optional>
#include <string>

#include "cloud/http_client.hpp"
#include "remote_support/support_context.hpp"

namespace mq::remote_support {

// 32 bytes of the system's secure random source in base64url without
// padding: 43 characters. None when the source fails.
std::optional<std::string> new_support_key();

// Registers the company's key, making and storing one first when the store
// holds none. An entry stored for another device or cloud address is left
// as it is and not sent ("[support] SUPPORT_KEY_CONTEXT_MISMATCH"). The
// entry is stored before the request, unconfirmed when new, and confirmed
// only by a 200 answer whose "registered" is true. Every failure ends the
// registration with at most a warning; nothing is retried. The caller has
// checked that the context holds a usable access token. Runs under one
// process-wide lock for its whole length, network wait included.
void register_support_key(const SupportContext& ctx, const cloud::HttpClient& client);

}  // namespace mq::remote_support
