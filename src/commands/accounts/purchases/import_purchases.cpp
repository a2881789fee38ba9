// The purchase import: one purchase header per spreadsheet row, with its
// supplier found by identification, then by name, else created, and one
// payment when something was paid. No lines, stock, cost or cash box.
// Each row is written whole or not at all; a failed row is reported and
// the import goes on.
#include <algorithm>

#include <date/date.h>
#include <fmt/format.h>

#include "commands/accounts/purchases/operations.hpp"
#include "commands/accounts/purchases/purchases.hpp"
#include "commands/catalog/imports/imports.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::purchases {

namespace {

// "01" for an invoice ("01", or any text holding "factura" in any case),
// "00" for everything else.
std::string imported_receipt_type(const std::optional<std::string>& receipt_type) {
  std::string lower(text::trim_unicode_space(receipt_type.value_or(std::string())));
  // Only ASCII capitals lower-case into the letters of "factura" and "01".
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower == "01" || lower.find("factura") != std::string::npos ? "01" : "00";
}

struct ImportTarget {
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::int64_t warehouse_id = 0;
  std::string today;
};

Result<void> import_purchase_row(db::Conn& c, const ImportTarget& t, const PurchaseImportRow& row,
                                 std::string_view name) {
  const std::string now = time::now_rfc3339();
  const std::string_view dni = row.dni ? text::trim_unicode_space(*row.dni) : std::string_view{};
  const std::string supplier =
      TRY(find_or_create_supplier(c, t.empresa_id, SupplierToFind{name, dni, std::nullopt, std::nullopt}, now, {}));
  const std::string_view given_date = row.date ? text::trim_unicode_space(*row.date) : std::string_view{};
  const std::string purchase_date(given_date.empty() ? std::string_view(t.today) : given_date);
  // Amounts arrive as whole cents; none below zero, none paid beyond the total.
  const money::Money none{};
  const money::Money total = std::max(row.total, none);
  const money::Money paid = std::min(std::max(row.paid.value_or(none), none), total);
  const std::string purchase = sync_outbox::new_local_id();
  TRY(db::execute(c, "Error guardando la compra",
                  "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, supplier_local_id, ref, "
                  "invoice_number, sub_total, tax_net, grand_total, discount, shipping, paid_amount, payment_statut, "
                  "is_xml, notes, receipt_type, authorization_number, sync_status, date, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8, ?9, ?10, 0, ?11, ?12, 0, ?13, ?14, ?15, 'local', ?16, "
                  "?17, ?17)",
                  purchase, t.empresa_id, t.user_id, t.warehouse_id, supplier, row.document,
                  row.sub_total.value_or(none), row.tax.value_or(none), total, row.discount.value_or(none), paid,
                  purchase_payment_status(paid, total),
                  row.notes, imported_receipt_type(row.receipt_type), row.authorization, purchase_date, now));
  if (paid.cents > 0) {
    TRY(db::execute(c, "Error guardando el pago de la compra",
                    "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, "
                    "payment_method_id, bank_account_id, montant, notes, sync_status, created_at) "
                    "VALUES (?1, ?2, ?3, ?4, NULL, NULL, ?5, ?6, 'local', ?7)",
                    sync_outbox::new_local_id(), purchase, t.empresa_id, purchase_date, paid, row.notes, now));
  }
  return {};
}

}  // namespace

Result<imports::BulkImportResult> bulk_import_purchases(const RequestCtx& ctx, db::Database& db,
                                                        std::vector<PurchaseImportRow> items) {
  using text::bounded_view;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const PurchaseImportRow& r = items[i];
    TRY(text::check_row_text_bounds(
        i + 1, {{"El nombre del proveedor", r.supplier_name, text::kNameBound},
                {"La identificación del proveedor", bounded_view(r.dni), text::kIdentityBound},
                {"La fecha de la compra", bounded_view(r.date), text::kLabelBound},
                {"El número del documento", bounded_view(r.document), text::kCodeBound},
                {"El tipo de comprobante", bounded_view(r.receipt_type), text::kLabelBound},
                {"La autorización del comprobante", bounded_view(r.authorization), text::kCodeBound},
                {"La nota de la compra", bounded_view(r.notes), text::kNoteBound}}));
  }
  auto g = db.lock();
  db::Conn& c = g.conn();
  if (!TRY(has_permission(ctx, c, "Purchases_add"))) return Error{"No tienes permiso para registrar compras."};
  ImportTarget t;
  t.empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (t.empresa_id == 0) return Error{"Sin sesion activa"};
  t.warehouse_id = TRY(imports::resolve_import_warehouse(ctx, c));
  t.user_id = TRY(read_current_user_id(ctx, c));
  t.today = date::format("%Y-%m-%d", date::floor<date::days>(time::now()));

  imports::BulkImportResult result;
  // One transaction for speed, a savepoint per row.
  auto all = g.savepoint("import_purchases");
  if (!all.ok()) return db::db_error("Error iniciando la importación de compras", all.error());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto n = i + 1;
    const std::string name(text::trim_unicode_space(items[i].supplier_name));
    if (name.empty()) {
      ++result.skipped;
      result.errors.push_back(fmt::format("Fila {}: proveedor vacío, omitida.", n));
      continue;
    }
    auto row_tx = g.savepoint("import_purchase_row");
    if (!row_tx.ok()) return db::db_error("Error guardando la compra", row_tx.error());
    // The row and the release of its savepoint, one result: a row that
    // cannot be released is a failed row.
    auto written = [&]() -> Result<void> {
      TRY(import_purchase_row(c, t, items[i], name));
      TRY(row_tx->commit("Error guardando la compra"));
      return success();
    }();
    if (written.ok()) {
      ++result.created;
      continue;
    }
    // A failure the engine answered by ending the whole transaction took the
    // rows before with it: then nothing was imported.
    if (!c.in_transaction()) return std::move(written).error();
    ++result.skipped;
    result.errors.push_back(fmt::format("Fila {} ({}): {}", n, name, written.error().message));
  }
  TRY(all->commit("Error guardando la importación de compras"));
  return result;
}

}  // namespace mq::purchases
