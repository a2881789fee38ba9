// Masking of secrets and personal data in texts that leave the user's control:
// error logs, start-up failure reports, support reports and copies, and the
// error texts kept with sync events. Every writer of such a text calls
// redact_text first.
#pragma once

#include <string>
#include <string_view>

namespace mq::redact {

// The one masking of every text an export writes (the error log, the
// support bundle and snapshot, the sync report, problem reports), so a
// shape masked in one is masked in all. First every rule of
// redact_credentials, then: bearer tokens, "Basic" credentials, values of
// secret-looking keys (token, password, pin, firma, ...), also URL-encoded,
// runs of 40+ base64 characters, shorter base64 (padded, or 16+ letters and
// digits of all three kinds), the user part of e-mail addresses, standalone
// runs of 10 to 13 digits (first and last two kept), and the user folder in
// Windows paths. A secret key's value is masked whole whatever its JSON type
// (a list or an object too) and whatever URL encoding wraps it; the secret
// words take the common spellings of a password or pass phrase ("pass",
// "passwd", "pwd", "passphrase", "secret_key", "auth"), and openssl's
// "pass:" form. Each rule sees the output of the one before. Never fails;
// runs in time linear in the text.
std::string redact_text(std::string_view text);

// Masks credentials only and keeps the rest as written, for log lines: the
// value of an Authorization header, bearer tokens of any length, and the
// value of a key that ends in one of redact_text's secret words when it is a
// JSON member (a string value whole, blanks and escapes included; also inside
// a JSON text escaped once or more, to its next quote) or followed by "=". A secret word before ":" in
// prose ("get_local_signature: no se pudo ...") is left alone. Every log
// output passes its lines through it, so no call site can write a credential
// in clear. Never fails; runs in time linear in the text.
std::string redact_credentials(std::string_view text);

// Only the JSON member rule of redact_credentials, quoted JSON escaped to
// any depth included: for free text that may quote JSON, before
// redact_text. Never fails; runs in time linear in the text.
std::string redact_json_members(std::string_view text);

// Whether the masking rules take `key` as the name of a secret: it ends, in
// any case and blanks after it aside, in one of redact_text's secret words
// ("sri_password", "x_token", "api_key"). Never fails.
bool is_secret_key_name(std::string_view key);

}  // namespace mq::redact
