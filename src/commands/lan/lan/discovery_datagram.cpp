/*
 * Both checks refuse invalid UTF-8 before trimming or parsing, and a refusal is a plain false or
 * none, so stray datagrams raise no error.
 */
#include "commands/lan/lan/discovery_datagram.hpp"

#include <string>

#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"

namespace mq::lan {

bool is_discovery_request(std::string_view received) {
  return text::is_utf8(received) && text::trim_unicode_space(received) == kDiscoveryRequest;
}

std::optional<json::Json> read_discovery_reply(std::string_view bytes, std::string_view sender_address) {
  if (!text::is_utf8(bytes)) return std::nullopt;
  auto reply = json::parse(bytes);
  // Setting "ip" below needs an object, so arrays and plain values stop here.
  if (!reply.ok() || !reply->is_object()) return std::nullopt;
  (*reply)["ip"] = std::string(sender_address);
  return std::move(reply).value();
}

}  // namespace mq::lan
