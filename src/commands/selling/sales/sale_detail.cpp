// The detail of one sale: header, lines and payments.
#include "commands/selling/sales/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"

namespace mq::sales {

// Lines and payments are read by the sale's id alone. Only the header read takes the company, so
// it comes first and ends the call when it finds no sale.
Result<SaleDetail> load_sale_detail(db::Conn& c, std::string_view sale_local_id, std::int64_t empresa_id) {
  auto header = read_sale_detail_header(c, sale_local_id, empresa_id);
  if (!header.ok()) return db::db_error("Error leyendo la venta", header.error());
  if (!*header) return Error{"Venta no encontrada", ErrorKind::NotFound};
  SaleDetail detail = std::move(**header);
  auto lines = read_sale_detail_lines(c, sale_local_id);
  if (!lines.ok()) return Error{"Error consultando detalle: " + lines.error().message};
  detail.lines = std::move(lines).value();
  auto payments = read_sale_detail_payments(c, sale_local_id);
  if (!payments.ok()) return Error{"Error consultando pagos: " + payments.error().message};
  detail.payments = std::move(payments).value();
  return detail;
}

// A sale out of view gets the same text and kind as load_sale_detail gives for a missing one, so
// the reply doesn't tell them apart.
Result<void> require_sale_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  if (!TRY(row_in_record_view(ctx, c, "sales", sale_local_id))) {
    return Error{"Venta no encontrada", ErrorKind::NotFound};
  }
  return success();
}

// The read hold ends on return. To check and then read under one hold, use the Conn overload, as
// get_sale_detail does.
Result<void> require_sale_in_view(const RequestCtx& ctx, db::Database& db, std::string_view sale_local_id) {
  auto g = TRY(db.read());
  return require_sale_in_view(ctx, g.conn(), sale_local_id);
}

// A whole cent of the one figure of what is owed, so binary residue of the
// stored figures never keeps a settled sale owing, nor a refund's share keeps
// a sale owing.
std::string open_receivable_sql() {
  // The text calls the sales table s, so the statement around it must use that alias.
  return "s.deleted_at IS NULL AND s.payment_statut IN ('unpaid', 'partial') AND " + sale_owed_cents_sql() + " > 0";
}

// Passes on either ground: the sale owes something in the current company, or it is in the
// caller's record view. A settled sale thus still passes for those who may view it.
Result<void> require_receivable_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view sale_local_id) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  static const std::string kOwing =
      "SELECT 1 FROM sales s WHERE s.local_id = ?1 AND s.empresa_id = ?2 AND " + open_receivable_sql();
  const bool owing =
      TRY(db::query_exists(c, "Error leyendo la venta", kOwing, std::string(sale_local_id), empresa_id));
  if (owing) return success();
  return require_sale_in_view(ctx, c, sale_local_id);
}

Result<SaleDetail> get_sale_detail(const RequestCtx& ctx, db::Database& db, SalePaymentCorrections& corrections,
                                   std::string local_id) {
  if (!corrections.fill) return Error{"Las correcciones de pagos no están disponibles."};
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  TRY(require_sale_in_view(ctx, c, local_id));
  // Nobody's company is 0, which holds no sale.
  const std::int64_t empresa = TRY(read_current_empresa_id(ctx, c));
  SaleDetail detail = TRY(load_sale_detail(c, local_id, empresa));
  // Completes the payments in place under the same hold; a failure here fails the whole detail.
  TRY(corrections.fill(ctx, c, detail.payments));
  return detail;
}

}  // namespace mq::sales
