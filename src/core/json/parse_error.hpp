// A reader's error text without the bytes it quotes.
#pragma once

#include <string_view>

namespace mq::json {

// The reader's text quotes what it last read ("; last read: '...'"), which
// may be a PIN, a password or a token: only the position and the kind of
// fault are kept.
inline std::string_view without_read_bytes(std::string_view why) {
  const auto quoted = why.find("; last read: ");
  return quoted == std::string_view::npos ? why : why.substr(0, quoted);
}

}  // namespace mq::json
