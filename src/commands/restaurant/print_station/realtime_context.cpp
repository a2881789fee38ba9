// What the page's realtime client needs from the native side: the channel
// settings the cloud publishes, the private-channel authorisation, the
// readiness notice and each print job's acknowledgement.
#include <chrono>
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/restaurant/print_station/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/redact/redact.hpp"
#include "core/text/unicode_space.hpp"
#include "core/text/utf8.hpp"
#include "core/version.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::print_station {
namespace {

constexpr std::string_view kRealtimeLogTarget = "app_lib::commands::realtime";

// The fields bear the names of the columns read_current_station selects. All are optional, so a
// null column leaves its field unset.
struct CurrentStation {
  std::optional<std::string> codigo_estacion;
  std::optional<std::int64_t> empresa_id;
  std::optional<std::int64_t> warehouse_id;
};
constexpr auto json_record(const CurrentStation*) { return json::record_of<CurrentStation>("CurrentStation"); }

// Row 1 of client_printer_config_local, of the signed-in company only;
// nothing when it is missing, of another company or does not fit. A failed
// statement is an error: the page would join the wrong channels.
Result<CurrentStation> read_current_station(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo la estación de impresión";
  // The join drops a row of another company: with company 3 signed in and a row of company 5, no
  // row comes back and the station is empty.
  auto st = c.prepare(
      "SELECT p.codigo_estacion, p.empresa_id, p.warehouse_id FROM client_printer_config_local p JOIN auth_session "
      "s ON s.id = 1 AND s.empresa_id = p.empresa_id WHERE p.id = 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return CurrentStation{};
  auto station = db::read_current_record<CurrentStation>(*st);
  if (station.ok()) return std::move(station).value();
  // A row that does not fit counts as no station rather than an error, so the page still gets its
  // context.
  return CurrentStation{};
}

Result<std::optional<std::int64_t>> session_empresa_id(db::Conn& c) {
  return db::query_value<std::int64_t>(c, "Error leyendo la empresa de la sesión",
                                       "SELECT empresa_id FROM auth_session WHERE id = 1");
}

// A missing key and a value that is not text both give nothing, so a number sent as host is not
// turned into text.
std::optional<std::string> reverb_text(const json::Json& reverb, const char* key) {
  const auto it = reverb.find(key);
  if (it == reverb.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// An integer only: 6001.0 is no port.
std::optional<std::int64_t> reverb_integer(const json::Json& reverb, const char* key) {
  const auto it = reverb.find(key);
  if (it == reverb.end() || !it->is_number_integer()) return std::nullopt;
  // The JSON library counts unsigned values as integers too. 9223372036854775808 is one above the
  // signed maximum and would turn negative in the conversion, so it is treated as absent.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
  return it->get<std::int64_t>();
}

}  // namespace

void read_reverb_settings(std::string_view body, RealtimeContext& context) {
  // An unreadable body leaves the context as it came, with one warning; the caller gets no error
  // and still answers the rest.
  const auto parsed = json::parse(body);
  if (!parsed.ok()) {
    log::warn(kRealtimeLogTarget, "[realtime] status devolvió un cuerpo ilegible: este equipo no recibirá comandas");
    return;
  }
  if (parsed->is_object()) {
    const auto reverb = parsed->find("reverb");
    if (reverb != parsed->end() && reverb->is_object()) {
      context.reverb_key = reverb_text(*reverb, "key");
      context.reverb_kitchen_key = reverb_text(*reverb, "kitchen_key");
      context.reverb_host = reverb_text(*reverb, "host");
      context.reverb_port = reverb_integer(*reverb, "port");
      context.reverb_scheme = reverb_text(*reverb, "scheme");
    }
  }
  // Only key and host are checked; a missing port, scheme or kitchen_key passes without a warning.
  // For {"reverb":{"key":"k","port":443}} the key and port are set, the host stays unset and the
  // warning says host=None.
  if (!context.reverb_key || !context.reverb_host) {
    log::warn(kRealtimeLogTarget,
              "[realtime] la nube no publicó host/key de Reverb (host={}): revisar REVERB_HOST en el servidor. Este "
              "equipo no recibirá comandas.",
              context.reverb_host.value_or("None"));
  }
}

namespace {

// Changes the request limit on a copy of the shared client's limits and keeps the others, so other
// users of the shared client are not affected.
cloud::HttpClient short_client(std::chrono::seconds limit) {
  cloud::HttpLimits limits = cloud::shared_http_client().limits();
  limits.request = limit;
  return cloud::shared_http_client().with_limits(limits);
}

}  // namespace

Result<RealtimeContext> get_realtime_context(db::Database& db) {
  std::optional<std::string> token;
  RealtimeContext context;
  {
    // Everything needed from the database is gathered in this block. The hold ends with it, before
    // the request, so a slow cloud does not keep the database waiting.
    auto g = TRY(cloud::hold_with_device_id(db));
    db::Conn& c = g.conn();
    token = TRY(auth::read_cloud_access_token(c));
    context.base_url = TRY(cloud::resolve_cloud_base_url(c));
    context.device_id = TRY(station_device_id(c));
    const CurrentStation station = TRY(read_current_station(c));
    context.codigo_estacion = station.codigo_estacion;
    context.warehouse_id = station.warehouse_id;
    // Without a usable station the company comes from the session, so the page still knows its
    // company when no warehouse is set.
    context.empresa_id = station.empresa_id ? station.empresa_id : TRY(session_empresa_id(c));
  }
  // Without a token this is an error, whereas confirm_reverb_ready and ack_print_job quietly do
  // nothing.
  if (!token) return Error{"Sin sesión en la nube"};
  context.token = *token;
  cloud::HttpRequest request;
  request.url = cloud::cloud_url(context.base_url, "/status");
  request.bearer = cloud::BearerToken{*token, context.base_url};
  const auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error de conexión: " + sent.failure().text};
  if (!sent->is_success()) {
    log::warn(kRealtimeLogTarget,
              "[realtime] status respondió {} — sin config de Reverb; este equipo no recibirá comandas hasta el "
              "próximo reintento",
              sent->status);
    // A refusal still answers the context, with token and station filled and the reverb fields
    // unset. Only a request that got no answer at all is an error.
    return context;
  }
  read_reverb_settings(sent->body, context);
  return context;
}

Result<json::Json> authorize_realtime_channel(db::Database& db, const std::string& socketId,
                                              const std::string& channelName, bool kitchen) {
  std::optional<std::string> token;
  std::string base;
  {
    // Token and base address are copied out under a short read, released before the request is
    // sent.
    auto g = TRY(db.read());
    token = TRY(auth::read_cloud_access_token(g.conn()));
    base = TRY(cloud::resolve_cloud_base_url(g.conn()));
  }
  if (!token) return Error{"Sin sesión en la nube"};
  cloud::HttpRequest request;
  request.method = cloud::Method::Post;
  // The flag picks the endpoint only; body and headers are the same for both.
  request.url = cloud::cloud_url(base, kitchen ? "/broadcasting/reverb-kitchen-auth" : "/broadcasting/reverb-auth");
  request.bearer = cloud::BearerToken{*token, base};
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/x-www-form-urlencoded"}};
  // The body is a form, so both values are encoded: a channel named "a&b" goes out as "a%26b" and
  // cannot split into a second field.
  request.body = "socket_id=" + cloud::percent_encode(socketId) + "&channel_name=" + cloud::percent_encode(channelName);
  const auto sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error de conexión: " + sent.failure().text};
  if (!sent->is_success()) {
    // At most 200 characters of the answer are logged, and only after redaction. The error given
    // to the page carries the channel and the status, not the body.
    const std::string excerpt = std::string(text::first_chars(sent->body, 200));
    // A 403 is the cloud's plain "no" to a channel and is logged as information; other refusals
    // are warnings. Both return the same error.
    if (sent->status == 403) {
      log::info(kRealtimeLogTarget, "[realtime] la nube no autorizó {} ({}): {}", channelName, sent->status,
                redact::redact_text(excerpt));
    } else {
      log::warn(kRealtimeLogTarget, "[realtime] la nube rechazó la suscripción a {} ({}): {}", channelName,
                sent->status, redact::redact_text(excerpt));
    }
    return Error{"La nube rechazó la suscripción a " + channelName + " (" + std::to_string(sent->status) + ")"};
  }
  auto answer = json::parse(sent->body);
  if (!answer.ok()) return Error{"Respuesta de autorización ilegible: " + answer.error().message};
  return std::move(answer).value();
}

Result<void> confirm_reverb_ready(db::Database& db) {
  std::optional<std::string> token;
  std::optional<std::int64_t> warehouse_id;
  std::string base, device_id;
  {
    auto g = TRY(cloud::hold_with_device_id(db));
    db::Conn& c = g.conn();
    // No row or no warehouse: nothing to confirm. A failed read is the
    // database's error, never "no warehouse".
    warehouse_id = TRY(db::query_value<std::int64_t>(
        c, "Error leyendo la bodega de la impresora",
        "SELECT warehouse_id FROM client_printer_config_local WHERE id = 1"));
    token = TRY(auth::read_cloud_access_token(c));
    base = TRY(cloud::resolve_cloud_base_url(c));
    device_id = TRY(station_device_id(c));
  }
  // Checked after the hold has ended. Signed out or without a warehouse, the call succeeds and
  // sends nothing.
  if (!token || !warehouse_id) return success();
  auto request = cloud::json_request(cloud::Method::Post, cloud::cloud_url(base, "/station/realtime-ready"),
                                     json::Json{{"warehouse_id", *warehouse_id},
                                                {"device_id", device_id},
                                                {"client_version", std::string(kRunningVersion)},
                                                {"transport", "reverb"}});
  request.bearer = cloud::BearerToken{*token, base};
  // Waits five seconds at most. Unlike in ack_print_job, a failed or refused notice goes back to
  // the caller as an error.
  const auto sent = short_client(std::chrono::seconds(5)).send(request);
  if (!sent.ok()) return Error{"No se pudo confirmar Reverb: " + sent.failure().text};
  if (!sent->is_success()) {
    return Error{"La nube rechazó la confirmación de Reverb (" + std::to_string(sent->status) + ")"};
  }
  log::info(kRealtimeLogTarget, "[realtime] la nube confirmó readiness Reverb para la bodega {}", *warehouse_id);
  return success();
}

Result<void> ack_print_job(db::Database& db, const std::string& eventId, const std::string& status,
                           const std::optional<std::string>& printerName, const std::optional<std::string>& error) {
  // Trimming serves only this test: an id of nothing but spaces ends here before any read, while "
  // 42 " is sent with its spaces.
  if (text::trim_unicode_space(eventId).empty()) return success();
  std::optional<std::string> token;
  std::string base;
  {
    auto g = TRY(db.read());
    token = TRY(auth::read_cloud_access_token(g.conn()));
    base = TRY(cloud::resolve_cloud_base_url(g.conn()));
  }
  if (!token) return success();
  // Printer name and error are sent as null when absent, so the four fields are present in each
  // acknowledgement.
  auto request = cloud::json_request(cloud::Method::Post, cloud::cloud_url(base, "/station/print-ack"),
                                     json::Json{{"event_id", eventId},
                                                {"status", status},
                                                {"printer_name", printerName ? json::Json(*printerName) : json::Json(nullptr)},
                                                {"error", error ? json::Json(*error) : json::Json(nullptr)}});
  request.bearer = cloud::BearerToken{*token, base};
  const auto sent = short_client(std::chrono::seconds(5)).send(request);
  // Sent once; a failure is only logged, the job stays printed.
  if (!sent.ok()) {
    log::warn(kRealtimeLogTarget, "[rt-comanda] ack_print_job no pudo conectar: {}", sent.failure().text);
  } else if (!sent->is_success()) {
    log::warn(kRealtimeLogTarget, "[rt-comanda] ack_print_job respondió {} para {}", sent->status, eventId);
  }
  // Success here does not mean the cloud took the acknowledgement. Only a failed database read
  // above reaches the caller as an error.
  return success();
}

}  // namespace mq::print_station
