// Soft deletion of clients from the client screen. The final consumer, the
// point of sale's default client and every client with sales stay, each with
// its reason; deletion is local only (no outbox event): a cloud client's
// deletion is held at the cloud version it was made over, so a pull of that
// same version keeps it.
#include <fmt/format.h>

#include "commands/selling/clients/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::clients {

namespace {

struct ClientToDelete {
  std::string name;
  std::string dni;
  std::string dni_kind;
  std::optional<std::int64_t> remote_id;
};

constexpr auto json_record(const ClientToDelete*) { return json::record_of<ClientToDelete>("ClientToDelete"); }

// The reason the client stays, or nullopt when it may go. A read that fails
// stops the whole call: deciding on a guess could delete a client with sales.
Result<std::optional<std::string>> reason_to_keep(db::Conn& c, std::string_view context, const std::string& local_id,
                                                  const ClientToDelete& client) {
  if (client.dni == "9999999999999" || client.dni_kind == "07" ||
      text::ascii_lower(client.name).find("consumidor final") != std::string::npos) {
    return std::optional<std::string>{"Es el Consumidor Final del sistema"};
  }
  const bool is_default = TRY(db::query_exists(
      c, context,
      "SELECT 1 FROM settings_snapshot WHERE default_client_local_id = ?1 "
      "OR (default_client_id IS NOT NULL AND default_client_id = ?2)",
      local_id, client.remote_id));
  if (is_default) {
    return std::optional<std::string>{
        "Es el cliente predeterminado del POS. Cámbialo en Configuración antes de eliminarlo"};
  }
  // Every sale counts, whatever its company or deletion mark.
  const auto sales = TRY(db::query_value<std::int64_t>(
      c, context, "SELECT COUNT(*) FROM sales WHERE client_local_id = ?1 OR (?2 <> 0 AND client_id = ?2)", local_id,
      client.remote_id));
  if (sales.value_or(0) > 0) return std::optional<std::string>{fmt::format("Tiene {} venta(s) registrada(s)", *sales)};
  return std::optional<std::string>{};
}

}  // namespace

Result<DeleteClientsResult> delete_clients_bulk(const RequestCtx& ctx, db::Database& db,
                                                DeleteClientsBulkRequest request) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Customers_delete"))) return Error{"No tienes permiso para eliminar clientes."};
  if (request.local_ids.empty()) return Error{"No se seleccionó ningún cliente."};
  TRY(text::check_ids_bound("El identificador del cliente", request.local_ids));
  const auto empresa = request_empresa_id(ctx, c);
  if (!empresa.ok()) return empresa.error();
  if (!*empresa) return Error{"Sin sesion activa"};
  const std::int64_t empresa_id = **empresa;
  const std::string now = time::now_rfc3339();

  // Every deletion of the call holds, or none.
  auto tx = TRY(g.savepoint("delete_clients"));
  DeleteClientsResult result;
  for (const std::string& local_id : request.local_ids) {
    const std::string context = fmt::format("Error eliminando cliente {}", local_id);
    auto st = db::prepare_bound(c,
                                "SELECT name, COALESCE(dni, '') AS dni, COALESCE(dni_kind, '') AS dni_kind, remote_id "
                                "FROM clients_local "
                                "WHERE local_id = ?1 AND empresa_id = ?2",
                                {local_id, empresa_id});
    if (!st.ok()) return db::db_error(context, st.error());
    auto found = st->step();
    if (!found.ok()) return db::db_error(context, found.error());
    // A row that does not fit its kinds is as good as absent: nothing is deleted.
    auto client = *found ? db::read_current_record<ClientToDelete>(*st) : Result<ClientToDelete>(db::no_rows_error());
    if (!client.ok()) {
      result.blocked.push_back(BlockedClient{local_id, "(desconocido)", "No encontrado"});
      continue;
    }
    auto reason = TRY(reason_to_keep(c, context, local_id, *client));
    if (reason) {
      result.blocked.push_back(BlockedClient{local_id, client->name, std::move(*reason)});
      continue;
    }
    result.deleted_count += TRY(db::execute(
        c, context,
        "UPDATE clients_local SET deleted_at = ?1, updated_at = ?1, local_edit_over = CASE WHEN remote_id IS NOT "
        "NULL THEN COALESCE(local_edit_over, cloud_version, '') ELSE local_edit_over END WHERE local_id = ?2 AND "
        "empresa_id = ?3 AND deleted_at IS NULL",
        now, local_id, empresa_id));
  }
  TRY(tx.commit("Error eliminando los clientes"));
  return result;
}

Result<void> delete_client(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto result = TRY(delete_clients_bulk(ctx, db, DeleteClientsBulkRequest{{std::move(local_id)}}));
  if (!result.blocked.empty()) return Error{"No se puede eliminar: " + result.blocked.front().reason + "."};
  return success();
}

}  // namespace mq::clients
