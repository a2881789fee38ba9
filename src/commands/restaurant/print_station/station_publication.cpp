// What the station tells the cloud about itself: the printers each served
// warehouse can print comandas on, and that it goes offline.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/restaurant/print_station/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/log/log.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::print_station {
namespace {

constexpr std::string_view kStationLogTarget = "app_lib::commands::realtime";

// One record serves both ends: the SELECT's aliases repeat these names, and the same record is
// encoded into the "printers" list sent to the cloud. Changing a name here means checking the
// query and the request.
struct PrinterConfig {
  std::int64_t impresora_logica_id = 0;
  std::string nombre_sistema_impresora;
  std::int64_t paper_width_mm = 0;
  double content_width_mm = 0;
  double margin_top_mm = 0;
  double margin_right_mm = 0;
  double margin_bottom_mm = 0;
  double margin_left_mm = 0;
  std::int64_t scale_percent = 0;
  std::string tipo_impresora;
};
constexpr auto json_record(const PrinterConfig*) { return json::record_of<PrinterConfig>("PrinterConfig"); }

// A mapping without a warehouse (NULL or 0) serves every warehouse. A row
// that does not fit is left out; a failed statement is an error, never the
// empty list that would switch the station's printers off in the cloud.
Result<std::vector<PrinterConfig>> list_publishable_printer_configs(db::Conn& c, std::int64_t warehouse_id) {
  constexpr std::string_view kContext = "Error leyendo las configuraciones de impresión";
  // The inner join drops a mapping whose logical printer has no local row with that remote_id. A
  // NULL printer name fails the TRIM test as an empty one does, and a NULL type counts as
  // 'comandas'. For warehouse 4, mappings with warehouse NULL, 0 or 4 pass and one with 5 does
  // not.
  auto st = c.prepare(
      "SELECT m.logical_printer_id AS impresora_logica_id, m.os_printer_name AS nombre_sistema_impresora, "
      "m.paper_width_mm AS paper_width_mm, m.content_width_mm AS content_width_mm, m.margin_top_mm AS "
      "margin_top_mm, m.margin_right_mm AS margin_right_mm, m.margin_bottom_mm AS margin_bottom_mm, "
      "m.margin_left_mm AS margin_left_mm, m.scale_percent AS scale_percent, COALESCE(m.tipo_impresora, "
      "'comandas') AS tipo_impresora FROM printer_mappings_local m JOIN logical_printers_local l ON l.remote_id = "
      "m.logical_printer_id WHERE TRIM(m.os_printer_name) != '' AND m.logical_printer_id > 0 AND "
      "COALESCE(m.tipo_impresora, 'comandas') IN ('comandas', 'tickets_venta') AND (m.warehouse_id IS NULL OR "
      "m.warehouse_id = 0 OR m.warehouse_id = ?1)");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, warehouse_id);
  auto configs = db::read_remaining_fitting_records<PrinterConfig>(*st);
  if (!configs.ok()) return db::db_error(kContext, configs.error());
  return configs;
}

// One reading shared by all requests of a round, so each goes out with the same token and base.
struct StationCall {
  std::string token;
  std::string base;
  std::vector<StationTarget> targets;
};

// The token, the targets and the base under one read hold; none without a
// token.
Result<std::optional<StationCall>> read_station_call(db::Database& db, TargetOrder order) {
  // The read hold ends on return, before a request is sent. A missing token gives none; a token
  // without targets gives a call with an empty list.
  auto g = TRY(db.read());
  auto token = TRY(auth::read_cloud_access_token(g.conn()));
  if (!token) return std::optional<StationCall>{};
  auto targets = TRY(load_station_targets(g.conn(), order));
  return std::optional<StationCall>{StationCall{std::move(*token), TRY(cloud::resolve_cloud_base_url(g.conn())),
                                                std::move(targets)}};
}

// Only builds the request; the caller picks the client, and with it the time limits.
cloud::HttpRequest station_post(const StationCall& call, std::string_view path, const json::Json& body) {
  auto request = cloud::json_request(cloud::Method::Post, cloud::cloud_url(call.base, path), body);
  request.bearer = cloud::BearerToken{call.token, call.base};
  return request;
}

}  // namespace

// Works through the targets one by one, and a failed one does not stop the rest. The outcome is
// reported at the end, after the successful ones have been stamped.
Result<void> publish_station_printers(db::Database& db) {
  const auto call = TRY(read_station_call(db, TargetOrder::ByWarehouse));
  // No cloud session or nothing to serve is not a failure, so a desktop that is no station gets no
  // error.
  if (!call || call->targets.empty()) return success();
  std::vector<std::int64_t> published;
  std::size_t failed = 0, without_printers = 0;
  for (const StationTarget& target : call->targets) {
    // A placeholder, since the result must outlive the lock's scope below. It is overwritten
    // before it is read.
    Result<std::vector<PrinterConfig>> listed = Error{""};
    {
      // Locked again for each target and released before the send, so a slow network does not keep
      // other work off the database.
      auto g = db.lock();
      listed = list_publishable_printer_configs(g.conn(), target.warehouse_id);
    }
    if (!listed.ok()) {
      log::error(kStationLogTarget, "[realtime] publish_station_printers (wh {}): {}", target.warehouse_id,
                 listed.error().message);
      ++failed;
      continue;
    }
    const std::vector<PrinterConfig>& printers = *listed;
    if (printers.empty()) {
      log::warn(kStationLogTarget,
                "[realtime] la bodega {} no tiene ninguna configuración de impresión publicable (área sin mapear, "
                "sin nombre de impresora, o impresora lógica sin id de la nube): la nube desactivará las "
                "impresoras de esta estación y las comandas de la web no llegarán aquí",
                target.warehouse_id);
      // The empty list is still sent, so the cloud learns that this station has no printers. The
      // same target can therefore count here and also as failed or published.
      ++without_printers;
    }
    json::Json list = json::Json::array();
    for (const auto& p : printers) list.push_back(json::encode(p));
    const auto sent = cloud::shared_http_client().send(station_post(
        *call, "/station/printers",
        json::Json{{"warehouse_id", target.warehouse_id}, {"device_id", target.device_id}, {"printers", list}}));
    if (!sent.ok()) {
      log::warn(kStationLogTarget, "[realtime] publish_station_printers (wh {}) error de conexión: {}", target.warehouse_id,
                sent.failure().text);
      ++failed;
    } else if (!sent->is_success()) {
      log::warn(kStationLogTarget, "[realtime] publish_station_printers (wh {}) respondió {}", target.warehouse_id,
                sent->status);
      ++failed;
    } else {
      published.push_back(target.warehouse_id);
    }
  }
  // The lock is taken only when there is something to stamp, and one time serves all warehouses of
  // the round.
  if (!published.empty()) {
    auto g = db.lock();
    const std::string now = time::now_rfc3339();
    for (const std::int64_t warehouse_id : published) {
      // Best effort: the printers are published; a stamp that fails only
      // leaves the older time shown.
      const auto stamped = db::execute(g.conn(), "Error anotando la publicación de impresoras",
                                       "UPDATE station_profiles_local SET last_published_at = ?1, updated_at = ?1 "
                                       "WHERE warehouse_id = ?2 AND is_active = 1",
                                       now, warehouse_id);
      if (!stamped.ok()) log::warn(kStationLogTarget, "[realtime] {}", stamped.error().message);
    }
  }
  // Failures outrank missing printers. With three warehouses, one refused by the cloud and another
  // without printers, the caller hears of 1 failed; the missing printers are then only in the log.
  if (failed > 0) {
    return Error{fmt::format("No se pudo sincronizar {} sucursal(es) con la nube. Se reintenta automáticamente.",
                             failed)};
  }
  if (without_printers > 0) {
    return Error{fmt::format("Este equipo no publicó ninguna impresora para {} sucursal(es): las comandas tomadas "
                             "desde la web o el celular NO llegarán aquí. Asigne una impresora a cada área en "
                             "Configuración → Impresoras.",
                             without_printers)};
  }
  return success();
}

// Only a failed local read is an error here; neither a missing token nor an unreachable cloud is.
Result<void> station_set_offline(db::Database& db) {
  const auto call = TRY(read_station_call(db, TargetOrder::AsStored));
  if (!call) return success();
  // Works on a copy of the limits, so the shared client keeps its own for everybody else. Requests
  // go out in turn, each with its own 3 seconds, so three unanswered targets can hold the caller
  // for about 9.
  cloud::HttpLimits limits = cloud::shared_http_client().limits();
  limits.request = std::chrono::seconds(3);
  const cloud::HttpClient client = cloud::shared_http_client().with_limits(limits);
  for (const StationTarget& target : call->targets) {
    // The station is going away: nobody waits for or reads the outcome.
    (void)client.send(station_post(*call, "/station/offline",
                                   json::Json{{"warehouse_id", target.warehouse_id}, {"device_id", target.device_id}}));
  }
  return success();
}

}  // namespace mq::print_station
