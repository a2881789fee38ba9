// A new client from the client or sale screen, stored with its
// `client.created` event in one transaction.
#include "cloud/device_id.hpp"
#include "commands/selling/clients/client_events.hpp"
#include "commands/selling/clients/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"
#include "sync_outbox/outbox_writer.hpp"

namespace mq::clients {

namespace {

// Stored in outbox rows and matched by the push: never rename.
constexpr std::string_view kClientCreated = "client.created";

}  // namespace

// The bounds are checked before the lock is taken; company, permission, duplicate check, insert
// and event then follow under that one lock. The commit comes last, so an earlier return leaves
// neither client nor event.
Result<ClientRow> create_client(const RequestCtx& ctx, db::Database& db, CreateClientRequest request) {
  // A name of white space alone counts as missing. The trimming serves this test only: the name is
  // stored as typed.
  if (text::trim_unicode_space(request.name).empty()) return Error{"El nombre del cliente es requerido"};
  TRY(client_text_bounds(request.name, request.dni, request.dni_kind, request.phone, request.email, request.adresse,
                         request.device_id));
  auto g = db.lock();
  db::Conn& c = g.conn();
  // One instant for both the row's updated_at and the event's occurred_at.
  const std::string now = time::now_rfc3339();
  const auto empresa = request_empresa_id(ctx, c);
  if (!empresa.ok()) return db::db_error("Error creando cliente", empresa.error());
  // The outer result tells a failed read, the inner optional a request without a company.
  if (!*empresa) return Error{"Sin sesion activa"};
  if (!TRY(has_permission(ctx, c, "Customers_add"))) return Error{"No tienes permiso para crear clientes."};
  const std::int64_t empresa_id = **empresa;

  // The duplicate check and the insert see the same rows.
  auto tx = g.savepoint("create_client");
  if (!tx.ok()) return db::db_error("Error creando cliente", tx.error());
  // An absent or blank number skips the check, so a company may hold many clients without
  // identification. Deleted clients and those of other companies do not take a number.
  if (request.dni) {
    const std::string_view dni = text::trim_unicode_space(*request.dni);
    if (!dni.empty()) {
      const bool taken = TRY(db::query_exists(
          c, "Error creando cliente",
          "SELECT 1 FROM clients_local WHERE empresa_id = ?1 AND dni = ?2 AND deleted_at IS NULL", empresa_id, dni));
      if (taken) return Error{"Ya existe un cliente con DNI/CI '" + *request.dni + "'"};
    }
  }

  const std::string local_id = sync_outbox::new_local_id();
  // The identification is bound twice, as code and as dni. The remote id starts as NULL, which the
  // lists answer as id 0.
  TRY(db::execute(c, "Error creando cliente",
                  "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, code, email, phone, dni, dni_kind, "
                  "adresse, sync_status, updated_at) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'local', ?10)",
                  local_id, empresa_id, request.name, request.dni, request.email, request.phone, request.dni,
                  request.dni_kind, request.adresse, now));

  std::string device_id = request.device_id;
  // A blank device id falls back to this desktop's, so that both the event and its payload name a
  // device.
  if (text::trim_unicode_space(device_id).empty()) device_id = TRY(cloud::current_device_id(c));
  const ClientEventValues values{local_id,      request.name,  request.dni,    request.dni_kind,
                                 request.phone, request.email, request.adresse};
  auto event = sync_outbox::write_outbox_event(
      c,
      sync_outbox::OutboxEvent{.empresa_id = empresa_id, .type = kClientCreated, .local_entity_id = local_id,
                               .occurred_at = now, .event_id = {}, .device_id = device_id},
      client_event_payload(values, device_id, std::nullopt));
  // Returns before the commit, so the client inserted above does not stay without its event.
  if (!event.ok()) return db::db_error("Error creando evento sync", event.error());
  TRY(tx->commit("Error creando cliente"));
  // Answered from the values just written, without reading the row back.
  return client_row_as_sent(values);
}

}  // namespace mq::clients
