// Bulk import of suppliers: compared by identification and by name (ASCII
// letters without case); optional texts are trimmed, blank ones stored NULL.
#include <fmt/format.h>

#include "commands/catalog/imports/import_catalog.hpp"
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

using detail::trimmed_or_none;

namespace {

// Both duplicate checks go through here, so their statements must take the company as ?1 and the
// compared value as ?2.
Result<bool> supplier_exists(db::Conn& c, const char* sql, std::int64_t empresa_id, std::string_view value) {
  return db::query_exists(c, "Error consultando proveedores", sql, empresa_id, value);
}

// The plain text gets the row number in front, while the record keeps the bare message because it
// carries the number itself. The message is formatted before it is moved, so the order matters.
void skip_supplier_row(BulkImportResult& result, std::uint32_t n, std::string message, const char* kind) {
  ++result.skipped;
  result.errors.push_back(fmt::format("Fila {}: {}", n, message));
  result.error_rows.push_back(ImportErrorRow{n, std::move(message), kind});
}

// A row the database failed on: `errors` ends the text with a full stop,
// `error_rows` keeps it as the database gave it.
void skip_failed_supplier_row(BulkImportResult& result, std::uint32_t n, const Error& failure) {
  ++result.skipped;
  result.errors.push_back(with_final_period(fmt::format("Fila {}: {}", n, failure.message)));
  result.error_rows.push_back(ImportErrorRow{n, failure.message, "error"});
}

}  // namespace

// Takes the lock, checks the permission and passes the held guard on, so check and import run
// under one lock. import_suppliers checks no permission itself; each caller must do it first.
Result<BulkImportResult> bulk_import_suppliers(const RequestCtx& ctx, db::Database& db,
                                               std::vector<SupplierImportRow> items) {
  auto g = db.lock();
  if (!TRY(has_permission(ctx, g.conn(), "Purchases_add"))) return Error{"No tienes permiso para importar proveedores."};
  return import_suppliers(ctx, g, items);
}

Result<BulkImportResult> import_suppliers(const RequestCtx& ctx, db::Guard& g,
                                          const std::vector<SupplierImportRow>& items) {
  using text::bounded_view;
  // Runs over all rows before the first write, so a text that is too long in the last row still
  // refuses the import as a whole.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SupplierImportRow& r = items[i];
    TRY(text::check_row_text_bounds(i + 1, {{"El nombre del proveedor", r.name, text::kNameBound},
                                            {"La identificación del proveedor", bounded_view(r.dni), text::kIdentityBound},
                                            {"El tipo de identificación del proveedor", bounded_view(r.dni_kind), text::kIdentityBound},
                                            {"El teléfono del proveedor", bounded_view(r.phone), text::kPhoneBound},
                                            {"El correo del proveedor", bounded_view(r.email), text::kEmailBound},
                                            {"La dirección del proveedor", bounded_view(r.adresse), text::kAddressBound},
                                            {"La ciudad del proveedor", bounded_view(r.city), text::kNameBound}}));
  }
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"Sin sesión activa"};
  const std::string now = time::now_rfc3339();
  // One transaction for speed; every row is one statement of its own, so a
  // failed row leaves nothing behind.
  constexpr std::string_view kContext = "Error guardando el proveedor";
  // A savepoint rather than a transaction of its own, since the guard comes from the caller.
  // Returning before the commit at the end gives up every row written so far.
  auto tx = g.savepoint("import_suppliers");
  if (!tx.ok()) return db::db_error("Error iniciando la importación de proveedores", tx.error());
  BulkImportResult result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SupplierImportRow& row = items[i];
    const auto n = static_cast<std::uint32_t>(i + 1);
    const std::string_view name = text::trim_unicode_space(row.name);
    if (name.empty()) {
      skip_supplier_row(result, n, "Nombre vacío — fila omitida.", "invalid");
      continue;
    }
    // An absent and a blank identification are treated alike: no identification check, and NULL is
    // stored. Several such suppliers can go in as long as their names differ.
    const std::string_view dni = row.dni ? text::trim_unicode_space(*row.dni) : std::string_view{};
    // Stays empty when there is no identification, even if the row names a type, so a type is
    // never stored alone.
    std::optional<std::string> kind;
    if (!dni.empty()) {
      kind = trimmed_or_none(row.dni_kind);
      // The row's own type wins. Otherwise the length in bytes of the trimmed identification
      // decides: 10 gives "05", 13 gives "04", any other length "06".
      if (!kind) kind = dni.size() == 10 ? "05" : dni.size() == 13 ? "04" : "06";
      auto taken = supplier_exists(
          c, "SELECT 1 FROM suppliers_local WHERE empresa_id = ?1 AND dni = ?2 AND deleted_at IS NULL", empresa_id, dni);
      // An unreadable check skips the row: read as "no duplicate", it would
      // let the same supplier in twice.
      if (!taken.ok()) {
        skip_failed_supplier_row(result, n, taken.error());
        continue;
      }
      if (*taken) {
        skip_supplier_row(result, n, fmt::format("Identificación '{}' ya existe (omitido).", dni), "duplicate");
        continue;
      }
    }
    // Runs for rows with a new identification too, so a known name is enough to skip the row. The
    // query also sees rows inserted earlier in this import, which catches repeats inside the
    // spreadsheet without a list in memory.
    auto named = supplier_exists(
        c, "SELECT 1 FROM suppliers_local WHERE empresa_id = ?1 AND LOWER(name) = LOWER(?2) AND deleted_at IS NULL",
        empresa_id, name);
    if (!named.ok()) {
      skip_failed_supplier_row(result, n, named.error());
      continue;
    }
    if (*named) {
      skip_supplier_row(result, n, fmt::format("El proveedor '{}' ya existe (omitido).", name), "duplicate");
      continue;
    }
    // A statement that cannot be prepared ends the import instead of skipping the row, since the
    // same text is used for every row.
    auto insert = c.prepare(
        "INSERT INTO suppliers_local (local_id, empresa_id, name, dni, dni_kind, phone, email, adresse, city, "
        "sync_status, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'local', ?10)");
    if (!insert.ok()) return db::db_error(kContext, insert.error());
    // The name and identification are stored in the trimmed form that was compared above; storing
    // the raw text would let a later import miss the match.
    insert->bind(1, sync_outbox::new_local_id())
        .bind(2, empresa_id)
        .bind(3, name)
        .bind(4, dni.empty() ? std::optional<std::string_view>{} : std::optional<std::string_view>{dni})
        .bind(5, kind)
        .bind(6, trimmed_or_none(row.phone))
        .bind(7, trimmed_or_none(row.email))
        .bind(8, trimmed_or_none(row.adresse))
        .bind(9, trimmed_or_none(row.city))
        .bind(10, now);
    auto inserted = insert->run();
    // Some failures (a full disk, an I/O error) end the whole transaction,
    // taking the rows before with them: then nothing was imported.
    if (!inserted.ok() && !c.in_transaction()) return db::db_error(kContext, inserted.error());
    // The transaction is still open, so only this insert failed. The error is wrapped first, so
    // that both lists say what was being saved.
    if (!inserted.ok()) {
      skip_failed_supplier_row(result, n, db::db_error(kContext, inserted.error()));
      continue;
    }
    ++result.created;
  }
  // The counts are returned only after this succeeds; a failed commit answers with the error
  // alone, and no row is reported as created.
  TRY(tx->commit("Error guardando la importación de proveedores"));
  return result;
}

}  // namespace mq::imports
