#include "commands/selling/clients/client_events.hpp"

#include "core/version.hpp"

namespace mq::clients {

namespace {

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

}  // namespace mq::clients
