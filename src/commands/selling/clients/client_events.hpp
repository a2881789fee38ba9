// The outbox payload of a created or edited client, shared by both writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/selling/clients/records.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::clients {

// The client's values as sent and the event's device; `remote_id` is written
// only for an edit (`with_remote_id`), as null when the cloud has none.
struct ClientEventValues {
  std::string_view local_id;
  std::string_view name;
  const std::optional<std::string>& dni;
  const std::optional<std::string>& dni_kind;
  const std::optional<std::string>& phone;
  const std::optional<std::string>& email;
  const std::optional<std::string>& adresse;
};
json::Json client_event_payload(const ClientEventValues& v, std::string_view device_id,
                                std::optional<std::optional<std::int64_t>> with_remote_id);

// The answer of creation and edit: the request's values, `id` 0 and no code.
ClientRow client_row_as_sent(const ClientEventValues& v);

// The refusal of a client's text longer than its use allows, before
// anything is stored or sent.
Result<void> client_text_bounds(std::string_view name, const std::optional<std::string>& dni,
                                const std::optional<std::string>& dni_kind, const std::optional<std::string>& phone,
                                const std::optional<std::string>& email, const std::optional<std::string>& address,
                                std::string_view device_id);

}  // namespace mq::clients
