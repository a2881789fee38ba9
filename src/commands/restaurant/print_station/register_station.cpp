// Registering this device as a warehouse's print station: the cloud's
// answer, checked against the session and the orders warehouse of the time
// it was asked, is stored in one transaction.
#include <string>

#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "cloud/status_reason.hpp"
#include "cloud/sync_session.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/restaurant/print_station/operations.hpp"
#include "commands/restaurant/print_station/station_answer.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/meta_queries.hpp"
#include "device_identity/device_identity.hpp"
#include "platform/secrets.hpp"

namespace mq::print_station {
namespace {

// ProfileOnly writes the warehouse's profile row and nothing else. CurrentStation also rewrites
// the single current-station row and makes the store compare the orders epoch.
enum class Registration { ProfileOnly, CurrentStation };

// What was true when the cloud was asked. The lock is free during the call, so store_registration
// compares the session and the epoch kept here with those it finds afterwards.
struct RegistrationRequest {
  std::string token;
  std::string base;
  std::string device_id;
  cloud::SyncSession session;
  std::optional<std::string> orders_epoch;
};

// Read before the call and again before the store, to refuse a registration
// the warehouse changed under: a failed read is an error, not "no epoch".
Result<std::optional<std::string>> orders_selection_epoch(db::Conn& c) {
  return db::read_meta_text(c, "Error leyendo la bodega de pedidos", "orders_selection_epoch");
}

// The lock ends with this method, so the request goes out without holding the database. All reads
// run before the token is tested: a failed one is reported even when there is no token. A missing
// token is an empty optional, which register_station turns into its "Sin sesión" error.
Result<std::optional<RegistrationRequest>> read_registration_request(db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  auto token = TRY(auth::read_cloud_access_token(c));
  std::string base = TRY(cloud::resolve_cloud_base_url(c));
  const std::string device_id = TRY(station_device_id(c));
  cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  auto epoch = TRY(orders_selection_epoch(c));
  if (!token) return std::optional<RegistrationRequest>{};
  return std::optional<RegistrationRequest>{
      RegistrationRequest{std::move(*token), std::move(base), device_id, std::move(session), std::move(epoch)}};
}

// Steps after the answer, under one lock hold and one transaction: a failed
// profile write leaves the current-station row as it was too.
Result<void> store_registration(db::Database& db, Registration kind, const RegistrationRequest& request,
                                std::int64_t warehouse_id, const StationAnswer& answer) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  // Checked under the same lock hold that covers the writes, so the session cannot change through
  // this lock between the check and the commit.
  TRY(cloud::ensure_sync_session_unchanged(request.session, c));
  // ProfileOnly stops at the first operand and never reads the epoch. The comparison is between
  // optionals: absent before and absent now are equal, while absent before and "7" now refuses.
  if (kind == Registration::CurrentStation && TRY(orders_selection_epoch(c)) != request.orders_epoch) {
    return Error{"Cambió la bodega durante el registro de estación."};
  }
  if (answer.empresa_id != request.session.empresa_id) return Error{"La estación pertenece a otra empresa."};
  const std::int64_t empresa_id = *answer.empresa_id;
  // The credential never sits in the database in clear.
  const std::string token = TRY(platform::protect_secret(answer.auth_token));
  const std::string now = time::now_rfc3339();
  // The checks and the sealing of the credential come before the transaction, so their failures
  // return with no write begun.
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Error guardando estación", tx.error());
  if (kind == Registration::CurrentStation) {
    // The fixed id 1 makes each registration replace the one before. Registering warehouse 3 and
    // then 5 leaves this row naming 5, while the profiles table holds a row for each.
    TRY(db::execute(c, "Error guardando estación",
                    "INSERT INTO client_printer_config_local (id, empresa_id, warehouse_id, device_id, "
                    "codigo_estacion, auth_token, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6) "
                    "ON CONFLICT(id) DO UPDATE SET empresa_id = excluded.empresa_id, warehouse_id = "
                    "excluded.warehouse_id, device_id = excluded.device_id, codigo_estacion = "
                    "excluded.codigo_estacion, auth_token = excluded.auth_token, updated_at = excluded.updated_at",
                    empresa_id, warehouse_id, request.device_id, answer.codigo_estacion, token, now));
  }
  // A conflict on device and warehouse updates the row in place: a deactivated profile becomes
  // active again, and last_published_at stays as it was.
  TRY(db::execute(c, "Error guardando el perfil de la estación",
                  "INSERT INTO station_profiles_local (empresa_id, warehouse_id, device_id, codigo_estacion, "
                  "auth_token, is_active, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6) "
                  "ON CONFLICT(device_id, warehouse_id) DO UPDATE SET codigo_estacion = excluded.codigo_estacion, "
                  "auth_token = excluded.auth_token, is_active = 1, updated_at = excluded.updated_at",
                  empresa_id, warehouse_id, request.device_id, answer.codigo_estacion, token, now));
  TRY(tx->commit("Error guardando el perfil de la estación"));
  return success();
}

// Reads the request, sends it with no lock held, parses the answer, then stores it. The store can
// still refuse after the cloud has accepted, so an error from here does not prove that the cloud
// registered nothing.
Result<StationRegistration> register_station(db::Database& db, std::int64_t warehouse_id, Registration kind) {
  const auto request = TRY(read_registration_request(db));
  if (!request) return Error{"Sin sesión en la nube"};
  auto http = cloud::json_request(cloud::Method::Post, cloud::cloud_url(request->base, "/station/register"),
                                  json::Json{{"device_id", request->device_id},
                                             {"nombre_estacion", "Escritorio Merquelia"},
                                             {"readiness_required", true},
                                             {"warehouse_id", warehouse_id}});
  http.bearer = cloud::BearerToken{request->token, request->base};
  const auto sent = cloud::shared_http_client().send(http);
  if (!sent.ok()) return Error{"Error de conexión: " + sent.failure().text};
  if (!sent->is_success()) {
    return Error{"Error registrando estación (" + cloud::status_with_reason(sent->status) + ")"};
  }
  const StationAnswer answer = TRY(read_station_answer(sent->body));
  TRY(store_registration(db, kind, *request, warehouse_id, answer));
  // The device and the warehouse are those that were asked for; only the code and the company come
  // from the cloud.
  return StationRegistration{request->device_id, answer.codigo_estacion, answer.empresa_id, warehouse_id};
}

}  // namespace

// A failed read is returned as an error instead of falling through to a new UUID, which would
// present this desktop to the cloud as another device.
Result<std::string> station_device_id(db::Conn& c) {
  auto stored = device_identity::get_or_create_device_id(c);
  if (!stored.ok()) return db::db_error("Error leyendo el identificador del equipo", stored.error());
  if (*stored && !(*stored)->empty()) return **stored;
  return device_identity::new_uuid_string();
}

// The row this also writes is the target load_station_targets falls back to when no profile is
// active.
Result<StationRegistration> register_print_station(db::Database& db, std::int64_t warehouseId) {
  return register_station(db, warehouseId, Registration::CurrentStation);
}

// Leaves the current station alone, so one desktop can hold profiles for several warehouses.
Result<StationRegistration> ensure_station_profile(db::Database& db, std::int64_t warehouseId) {
  return register_station(db, warehouseId, Registration::ProfileOnly);
}

}  // namespace mq::print_station
