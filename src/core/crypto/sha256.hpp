// SHA-256 as text: the outbox payload hash and the PIN lookup key.
#pragma once

#include <string>
#include <string_view>

namespace mq::crypto {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace mq::crypto
