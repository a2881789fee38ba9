/*
 * Turns the values of one client write into the JSON payload of its event and into the row
 * answered to the caller. Both builders read the same ClientEventValues, which only views or
 * refers to the caller's strings, so those must outlive the calls. The length check takes the raw
 * texts separately, and neither builder calls it, so the caller has to run it first.
 */
#include "commands/selling/clients/client_events.hpp"

#include "core/text/text_bound.hpp"
#include "core/version.hpp"

namespace mq::clients {

namespace {

// An absent value becomes null and an empty string stays "", so the key is written in both cases.
json::Json client_event_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

}  // namespace

json::Json client_event_payload(const ClientEventValues& v, std::string_view device_id,
                                std::optional<std::optional<std::int64_t>> with_remote_id) {
  json::Json client = json::Json::object();
  client["adresse"] = client_event_text(v.adresse);
  client["dni"] = client_event_text(v.dni);
  client["dni_kind"] = client_event_text(v.dni_kind);
  client["email"] = client_event_text(v.email);
  client["local_id"] = v.local_id;
  client["name"] = v.name;
  client["phone"] = client_event_text(v.phone);
  // Two levels of optional give three outcomes: an empty outer one leaves the key out, an empty
  // inner one writes null, and a held 42 writes 42.
  if (with_remote_id) client["remote_id"] = *with_remote_id ? json::Json(**with_remote_id) : json::Json(nullptr);
  json::Json payload = json::Json::object();
  payload["client"] = std::move(client);
  payload["desktop_context"] = json::Json{{"app_version", kRunningVersion}, {"device_id", device_id}};
  return payload;
}

ClientRow client_row_as_sent(const ClientEventValues& v) {
  return ClientRow{0, std::string(v.local_id), std::string(v.name), std::nullopt, v.email, v.phone, v.dni,
                   v.dni_kind, v.adresse};
}

// The device identifier is bounded along with the client's texts because it travels in the same
// payload.
Result<void> client_text_bounds(std::string_view name, const std::optional<std::string>& dni,
                                const std::optional<std::string>& dni_kind, const std::optional<std::string>& phone,
                                const std::optional<std::string>& email, const std::optional<std::string>& address,
                                std::string_view device_id) {
  using text::bounded_view;
  return text::check_text_bounds({
      {"El nombre del cliente", name, text::kNameBound},
      {"La identificación del cliente", bounded_view(dni), text::kIdentityBound},
      {"El tipo de identificación del cliente", bounded_view(dni_kind), text::kIdentityBound},
      {"El teléfono del cliente", bounded_view(phone), text::kPhoneBound},
      {"El correo del cliente", bounded_view(email), text::kEmailBound},
      {"La dirección del cliente", bounded_view(address), text::kAddressBound},
      {"El identificador del equipo", device_id, text::kIdBound},
  });
}

}  // namespace mq::clients
