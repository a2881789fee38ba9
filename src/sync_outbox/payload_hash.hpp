// The hash an outbox row carries of its payload text. The cloud checks it
// against the payload it receives, so it covers exactly the stored bytes.
#pragma once

#include <string>
#include <string_view>

namespace mq::sync_outbox {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace mq::sync_outbox
