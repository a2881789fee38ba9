/*
 * Checks that the text before the first semicolon is two tokens joined by a slash.
 */
#include "commands/company/company/media_type.hpp"

namespace mq::company::detail {
namespace {

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

bool is_media_type(std::string_view text) {
  // Without a semicolon the whole text is kept. "image/svg+xml;charset=utf-8" is tested as "image"
  // and "svg+xml"; "a/b/c" fails because a slash is no token character.
  const std::string_view essence = text.substr(0, text.find(';'));
  const auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  return is_token(essence.substr(0, slash)) && is_token(essence.substr(slash + 1));
}

}  // namespace mq::company::detail
