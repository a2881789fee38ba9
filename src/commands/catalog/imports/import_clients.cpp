// Bulk import of clients. Only `errors` is filled; clients are compared by
// identification only, never by name.
#include <fmt/format.h>

#include "commands/catalog/imports/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/failure/failure.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::imports {

namespace {

// SRI identification types by length: RUC, identity card, other; a client
// without identification is a final consumer.
std::string client_id_kind(const std::optional<std::string>& given, std::string_view dni) {
  if (given && !text::trim_unicode_space(*given).empty()) return *given;
  if (dni.empty()) return "07";
  if (dni.size() == 10) return "05";
  if (dni.size() == 13) return "04";
  return "06";
}

Result<bool> client_dni_taken(db::Conn& c, std::int64_t empresa_id, std::string_view dni) {
  return db::query_exists(c, "Error consultando clientes",
                          "SELECT 1 FROM clients_local WHERE empresa_id = ?1 AND dni = ?2 AND deleted_at IS NULL",
                          empresa_id, dni);
}

// The client import fills `errors` only.
void skip_client_row(BulkImportResult& result, std::string message) {
  ++result.skipped;
  result.errors.push_back(std::move(message));
}

}  // namespace

Result<BulkImportResult> bulk_import_clients(const RequestCtx& ctx, db::Database& db,
                                             std::vector<ClientImportRow> items) {
  using text::bounded_view;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ClientImportRow& r = items[i];
    TRY(text::check_row_text_bounds(i + 1, {{"El nombre del cliente", r.name, text::kNameBound},
                                            {"La identificación del cliente", bounded_view(r.dni), text::kIdentityBound},
                                            {"El tipo de identificación del cliente", bounded_view(r.dni_kind), text::kIdentityBound},
                                            {"El teléfono del cliente", bounded_view(r.phone), text::kPhoneBound},
                                            {"El correo del cliente", bounded_view(r.email), text::kEmailBound},
                                            {"La dirección del cliente", bounded_view(r.adresse), text::kAddressBound}}));
  }
  auto g = db.lock();
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Customers_add"))) return Error{"No tienes permiso para importar clientes."};
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"Sin sesión activa"};
  const std::string now = time::now_rfc3339();
  // One transaction for speed; every row is one statement of its own, so a
  // failed row leaves nothing behind.
  constexpr std::string_view kContext = "Error guardando el cliente";
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Error iniciando la importación de clientes", tx.error());
  BulkImportResult result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ClientImportRow& row = items[i];
    const auto n = static_cast<std::uint32_t>(i + 1);
    const std::string_view name = text::trim_unicode_space(row.name);
    if (name.empty()) {
      skip_client_row(result, fmt::format("Fila {}: nombre vacío.", n));
      continue;
    }
    const std::string_view dni = row.dni ? text::trim_unicode_space(*row.dni) : std::string_view{};
    const std::string kind = client_id_kind(row.dni_kind, dni);
    if (!dni.empty()) {
      // An unreadable check skips the row: read as "no duplicate", it would
      // let a second client with the same identification in.
      auto taken = client_dni_taken(c, empresa_id, dni);
      if (!taken.ok()) {
        skip_client_row(result, with_final_period(fmt::format("Fila {}: {}", n, taken.error().message)));
        continue;
      }
      if (*taken) {
        skip_client_row(result, fmt::format("Fila {}: identificación '{}' ya existe (omitido).", n, dni));
        continue;
      }
    }
    auto insert = c.prepare(
        "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, code, email, phone, dni, dni_kind, "
        "adresse, sync_status, updated_at) VALUES (?1, NULL, ?2, ?3, NULL, ?4, ?5, ?6, ?7, ?8, 'local', ?9)");
    if (!insert.ok()) return db::db_error(kContext, insert.error());
    insert->bind(1, sync_outbox::new_local_id())
        .bind(2, empresa_id)
        .bind(3, name)
        .bind(4, row.email)
        .bind(5, row.phone)
        .bind(6, dni.empty() ? std::optional<std::string_view>{} : std::optional<std::string_view>{dni})
        .bind(7, kind)
        .bind(8, row.adresse)
        .bind(9, now);
    auto inserted = insert->run();
    // Some failures (a full disk, an I/O error) end the whole transaction,
    // taking the rows before with them: then nothing was imported.
    if (!inserted.ok() && !c.in_transaction()) return db::db_error(kContext, inserted.error());
    if (!inserted.ok()) {
      skip_client_row(result, with_final_period(fmt::format("Fila {}: {}: {}", n, kContext, inserted.error().message)));
      continue;
    }
    ++result.created;
  }
  TRY(tx->commit("Error guardando la importación de clientes"));
  return result;
}

}  // namespace mq::imports
