// The VAT rate of many products at once.
#include <fmt/format.h>

#include "commands/catalog/products/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::products {

namespace {

// Id and rate come from the same row, so the percentage written on a product matches the tax it
// points to.
struct ResolvedTax {
  std::int64_t id = 0;
  double rate = 0;
};

// An id below 1 asks for the zero rate: the lowest id whose rate is within
// 0.01 of zero.
Result<ResolvedTax> resolve_tax(db::Conn& c, std::int64_t tax_id) {
  if (tax_id < 1) {
    constexpr std::string_view kContext = "Error consultando impuestos";
    // The order makes the choice repeatable: with zero rates at ids 9 and 4, tax 4 is taken. A
    // null rate fails the comparison and is passed over.
    auto stmt = c.prepare("SELECT remote_id, rate FROM taxes_local WHERE ABS(rate) < 0.01 ORDER BY remote_id LIMIT 1");
    if (!stmt.ok()) return db::db_error(kContext, stmt.error());
    auto row = stmt->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) return Error{"No existe una tarifa de IVA 0% en el catalogo local. Crea una antes de continuar."};
    return ResolvedTax{stmt->int64(0), stmt->real(1)};
  }
  const Error missing{fmt::format("Impuesto ID {} no existe en el catalogo local de IVA.", tax_id)};
  auto stmt = c.prepare("SELECT rate FROM taxes_local WHERE remote_id = ?1");
  // Unlike the zero-rate search, a failed query here gives the same refusal as an absent tax.
  if (!stmt.ok()) return missing;
  stmt->bind(1, tax_id);
  auto row = stmt->step();
  if (!row.ok() || !*row) return missing;
  return ResolvedTax{tax_id, stmt->real(0)};
}

}  // namespace

Result<BulkTaxUpdateResult> bulk_update_product_taxes(const RequestCtx& ctx, db::Database& db,
                                                      BulkUpdateTaxesRequest request) {
  auto g = db.lock();
  if (!TRY(has_permission(ctx, g.conn(), "products_edit"))) return Error{"No tienes permiso para editar productos."};
  // The permission is checked only in this function; a caller that enters at apply_bulk_tax_update
  // with its own guard must have checked it already.
  return apply_bulk_tax_update(g, request);
}

Result<BulkTaxUpdateResult> apply_bulk_tax_update(db::Guard& g, const BulkUpdateTaxesRequest& request) {
  db::Conn& c = g.conn();
  if (request.remote_ids.empty()) return Error{"No se seleccionó ningún producto."};
  TRY(text::check_text_bounds(
      {{"El método de impuesto", text::bounded_view(request.tax_method), text::kLabelBound}}));
  // Resolved before the savepoint opens, so an unknown tax is refused before any product is
  // written.
  const ResolvedTax tax = TRY(resolve_tax(c, request.tax_id));
  const std::string now = time::now_rfc3339();
  // One savepoint covers the whole list: an error on any product returns before the commit, and
  // the earlier updates are undone with it.
  auto tx = TRY(g.savepoint("bulk_update_product_taxes"));
  BulkTaxUpdateResult result;
  for (const std::int64_t id : request.remote_ids) {
    // Without a method each product keeps its own.
    auto update = TRY(c.prepare(
        "UPDATE products_local SET tax_id = ?1, tax_percent = ?2, tax_method = COALESCE(?3, tax_method), "
        "updated_at = ?4, " MQ_PRODUCT_HELD_OVER_CLOUD_VERSION " WHERE remote_id = ?5 AND deleted_at IS NULL"));
    update.bind(1, tax.id).bind(2, tax.rate).bind(3, request.tax_method).bind(4, now).bind(5, id);
    auto updated = update.run();
    if (!updated.ok()) {
      return db::db_error(fmt::format("Error actualizando IVA de producto {}", id), updated.error());
    }
    // An unknown or deleted id does not stop the batch: for ids 5 and 99 with only 5 live, the
    // count is 1 and 99 is reported. SQLite counts matched rows, so a product that already had
    // this tax counts as updated.
    if (c.changes() > 0) {
      ++result.updated_count;
    } else {
      result.not_found_ids.push_back(id);
    }
  }
  TRY(tx.commit("Error guardando los impuestos de los productos"));
  return result;
}

}  // namespace mq::products
