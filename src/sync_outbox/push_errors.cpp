/*
 * Puts fixed wordings before lower errors through one helper that keeps the error kind, so a
 * caller can still branch on it, and turns an absent device id into an error.
 */
#include "sync_outbox/push_errors.hpp"

#include <string_view>

namespace mq::sync_outbox {

namespace {

Error push_worded(std::string_view wording, const Error& cause) {
  return Error{std::string(wording) + cause.message, cause.kind};
}

}  // namespace

Error unreadable_event_error(const Error& cause) { return push_worded("Evento local ilegible: ", cause); }
Error plain_error(const Error& cause) { return push_worded("Error: ", cause); }
Error event_query_error(const Error& cause) { return push_worded("Error consultando eventos: ", cause); }

Result<std::string> require_event_device_id(const std::optional<std::string>& device_id) {
  // Only absence is refused; a present but empty id is returned as it is.
  if (!device_id) return Error{"La outbox no conserva la identidad de su equipo; se mantiene pendiente."};
  return *device_id;
}

}  // namespace mq::sync_outbox
