// Recording, reading and deleting the withholding voucher of a sale. Each
// command holds its connection from its first check to its answer: the read
// inside one read transaction, the two that write with their checks inside
// their IMMEDIATE transaction, so neither another command nor another program
// on the same file changes what they decided on before they write.
#include <fmt/format.h>

#include <algorithm>

#include "commands/fiscal/retentions/operations.hpp"
#include "commands/selling/sales/sales.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/money/money.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::retentions {

namespace {

// A stored figure of the sale in cents.
Result<std::int64_t> retention_sale_cents(double amount) {
  // The checks below subtract and compare whole cents, so a stored amount that has no value in
  // cents ends the command instead of entering the arithmetic.
  const auto cents = money::to_cents(amount);
  if (!cents) return Error{"Los importes guardados de la venta no son válidos."};
  return *cents;
}

// What the save needs to know of the sale: the two amounts give the pending balance, and the other
// fields decide whether a voucher may be recorded at all. For type_return only its presence
// counts, not its text.
struct RetentionSaleState {
  double grand_total = 0;
  double paid_amount = 0;
  std::string sri_state;
  std::optional<std::string> type_return;
  std::optional<std::int64_t> table_id;
  std::string statut;
};
constexpr auto json_record(const RetentionSaleState*) {
  return json::record_of<RetentionSaleState>("RetentionSaleState");
}

// Finds the sale only if it is live and belongs to the given company. COALESCE turns a NULL
// sri_state into an empty text, which fits the plain string field and does not match an annulled
// state.
Result<RetentionSaleState> read_retention_sale(db::Conn& c, const std::string& sale, std::int64_t empresa) {
  auto s = TRY(db::query_row(c,
                             "SELECT grand_total, paid_amount, COALESCE(sri_state, '') AS sri_state, type_return, "
                             "table_id, statut FROM sales "
                             "WHERE local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                             sale, empresa));
  return db::read_current_record<RetentionSaleState>(s);
}

// The voucher's stored header; its lines are read apart.
struct RetentionHeader {
  std::string local_id;
  std::string sale_local_id;
  std::string document_number;
  std::optional<std::string> access_key;
  std::string date_retention;
  double total = 0;
  double total_retention = 0;
  double neto_payment = 0;
  std::string created_at;
};
constexpr auto json_record(const RetentionHeader*) { return json::record_of<RetentionHeader>("RetentionHeader"); }

// Permission and company, the first checks of every withholding command.
// The right, the company, then the sales unit's view of the sale.
Result<std::int64_t> retention_company(const RequestCtx& ctx, db::Conn& c, const char* no_permission,
                                       std::string_view sale_local_id) {
  // The permission comes first, so a caller without it learns nothing about the session or the
  // sale. The wording is passed in because reading, saving and deleting each refuse with their own
  // sentence.
  if (!TRY(has_permission(ctx, c, "sales_retention_manage"))) return Error{no_permission};
  const std::int64_t empresa = TRY(read_current_empresa_id(ctx, c));
  // A company id of 0 stands for no active session. The id returned below is the one the callers
  // filter their queries by.
  if (empresa == 0) return Error{"Sin sesion activa"};
  TRY(sales::require_sale_in_view(ctx, c, sale_local_id));
  return empresa;
}

// The lines as stored: kind lower-cased, tax code trimmed, base and value in
// cents; the first line that breaks a rule refuses the voucher.
Result<std::vector<SaleRetentionLineInput>> accepted_retention_lines(const std::vector<SaleRetentionLineInput>& lines) {
  std::vector<SaleRetentionLineInput> accepted;
  for (const auto& line : lines) {
    SaleRetentionLineInput out;
    // " Renta " becomes "renta", so the comparison below needs only two spellings and stored kinds
    // sort together when the lines are read back by kind.
    out.kind = text::ascii_lower(text::trim_unicode_space(line.kind));
    if (out.kind != "renta" && out.kind != "iva") return Error{"Cada linea debe ser de tipo renta o iva."};
    out.tax_code = std::string(text::trim_unicode_space(line.tax_code));
    if (out.tax_code.empty()) return Error{"Ingrese el codigo de retencion de cada linea."};
    // A base of zero passes; only a negative one is refused. The value is stricter and has to be
    // at least one cent.
    if (line.base.cents < 0) return Error{"La base de cada linea no puede ser negativa."};
    // Written as a negated range so that NaN is refused too: both comparisons are false for it,
    // whereas testing for below 0 or above 100 would let it through.
    if (!(line.percentage >= 0 && line.percentage <= 100)) {
      return Error{"El porcentaje de cada linea debe estar entre 0 y 100."};
    }
    // The value is kept as given, not worked out from base and percentage.
    out.value = line.value;
    if (out.value.cents <= 0) return Error{"El valor de cada linea debe ser mayor a 0."};
    out.base = line.base;
    out.percentage = line.percentage;
    accepted.push_back(std::move(out));
  }
  return accepted;
}

// Compares whole texts after upper-casing, so "anulada" and "Anulada NC" both count as annulled,
// while a longer text that merely contains the word does not.
bool is_annulled_state(const std::string& sri_state) {
  const std::string upper = text::ascii_upper(sri_state);
  return upper == "ANULADA" || upper == "ANULADA NC";
}

}  // namespace

Result<std::optional<SaleRetentionRecord>> get_sale_retention(const RequestCtx& ctx, db::Database& db,
                                                              std::string sale_local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa = TRY(retention_company(ctx, c, "No tienes permiso para ver retenciones.", sale_local_id));
  auto header = db::query_row(c,
                              "SELECT local_id, sale_local_id, document_number, access_key, date_retention, total, "
                              "total_retention, neto_payment, created_at FROM sale_retentions_local "
                              "WHERE sale_local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
                              sale_local_id, empresa);
  if (!header.ok()) {
    // No voucher is a normal answer here: an empty optional in a successful result. Other query
    // failures stay errors, so the caller can tell "none recorded" from "could not read".
    if (header.error().kind == ErrorKind::NotFound) return std::optional<SaleRetentionRecord>{};
    return db::db_error("Error consultando retencion", header.error());
  }
  auto read = db::read_current_record<RetentionHeader>(*header);
  if (!read.ok()) return db::db_error("Error consultando retencion", read.error());
  // The texts are moved out of the header, so from here on the id must be taken from record, as
  // the binding of the lines query does.
  RetentionHeader& h = *read;
  SaleRetentionRecord record;
  record.local_id = std::move(h.local_id);
  record.sale_local_id = std::move(h.sale_local_id);
  record.document_number = std::move(h.document_number);
  record.access_key = std::move(h.access_key);
  record.date_retention = std::move(h.date_retention);
  record.total = h.total;
  record.total_retention = h.total_retention;
  record.neto_payment = h.neto_payment;
  record.created_at = std::move(h.created_at);

  auto lines = c.prepare(
      "SELECT local_id, kind, tax_code, base, percentage, value FROM sale_retention_lines_local "
      "WHERE retention_local_id = ?1 ORDER BY kind, tax_code");
  if (!lines.ok()) return db::db_error("Error preparando lineas", lines.error());
  lines->bind(1, record.local_id);
  auto rows = db::read_remaining_fitting_records<SaleRetentionLineRecord>(*lines);
  if (!rows.ok()) return db::db_error("Error consultando lineas", rows.error());
  record.lines = std::move(rows).value();
  // The record is handed over only after its lines were read; a failure while reading them returns
  // an error rather than a voucher with no lines.
  return std::optional<SaleRetentionRecord>{std::move(record)};
}

Result<SaleRetentionResult> save_sale_retention_local(const RequestCtx& ctx, db::Database& db,
                                                      std::string sale_local_id, std::string document_number,
                                                      std::optional<std::string> access_key,
                                                      std::string date_retention,
                                                      std::vector<SaleRetentionLineInput> lines) {
  // Lengths are checked on the raw texts before the database is locked, so an oversized text is
  // refused without waiting for the lock or opening a transaction.
  TRY(text::check_text_bounds({{"El número del comprobante de retención", document_number, text::kCodeBound},
                               {"La clave de acceso de la retención", text::bounded_view(access_key), text::kCodeBound},
                               {"La fecha de la retención", date_retention, text::kLabelBound}}));
  for (const auto& line : lines) {
    TRY(text::check_text_bounds({{"El tipo de la línea de retención", line.kind, text::kLabelBound},
                                 {"El código de la línea de retención", line.tax_code, text::kCodeBound}}));
  }
  // The guard is declared before the transaction, so on an early return the transaction object is
  // destroyed first, while the connection is still held. Each refusal below leaves without
  // reaching the commit.
  auto g = db.lock();
  db::Conn& c = g.conn();
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Error iniciando transaccion", tx.error());
  const std::int64_t empresa = TRY(retention_company(ctx, c, "No tienes permiso para registrar retenciones.", sale_local_id));
  const std::int64_t user = TRY(read_current_user_id(ctx, c));
  // The number is stored trimmed. The date is trimmed only for the blank test and is stored as it
  // was received.
  const std::string number(text::trim_unicode_space(document_number));
  if (number.empty()) return Error{"Ingrese el numero del comprobante de retencion."};
  if (text::trim_unicode_space(date_retention).empty()) return Error{"Ingrese la fecha de la retencion."};
  if (lines.empty()) return Error{"Agregue al menos una linea de retencion."};
  // All lines are accepted or refused here, before the first insert, and only these normalised
  // copies are summed and stored.
  const auto accepted = TRY(accepted_retention_lines(lines));
  std::vector<double> values;
  for (const auto& line : accepted) values.push_back(line.value.amount());
  const auto total_cents = money::sum_cents(values);
  // Each accepted line is worth at least one cent, so what this mainly catches is a sum that has
  // no value in cents.
  if (!total_cents || *total_cents <= 0) return Error{"El total de la retencion debe ser mayor a 0."};
  const double total = money::from_cents(*total_cents);

  auto sale = read_retention_sale(c, sale_local_id, empresa);
  // A deleted sale, one of another company and one with an unreadable column all end in this same
  // answer.
  if (!sale.ok()) return Error{"Venta no encontrada"};
  if (is_annulled_state(sale->sri_state)) {
    return Error{"No se puede registrar una retencion sobre una venta anulada."};
  }
  // A sale with a type_return of whatever text is refused, since only NULL leaves the optional
  // empty.
  if (sale->type_return) return Error{"Esta venta ya tiene una devolucion registrada; no se puede retener."};
  // Only a sale tied to a table has to be completed first; without a table_id the statut is not
  // looked at.
  if (sale->table_id && sale->statut != "completed") {
    return Error{"Cierra la cuenta de la mesa antes de registrar la retencion."};
  }
  // Any company: the unique index does not look at it either.
  const bool live = TRY(db::query_exists(c, "Error consultando retencion",
                                         "SELECT 1 FROM sale_retentions_local WHERE sale_local_id = ?1 "
                                         "AND deleted_at IS NULL",
                                         sale_local_id));
  // One live voucher per sale: replacing it takes a delete first, which sets deleted_at and so
  // takes the old row out of the query above.
  if (live) return Error{"Esta venta ya tiene una retencion registrada. Eliminala primero para reemplazarla."};
  const std::int64_t grand_total = TRY(retention_sale_cents(sale->grand_total));
  const std::int64_t paid = TRY(retention_sale_cents(sale->paid_amount));
  // With no live voucher at this point, only payments reduce what is owed. A grand total of 115.00
  // with 100.00 paid leaves 1500 cents pending, and an overpaid sale gives 0 rather than a
  // negative balance.
  const std::int64_t pending = std::max<std::int64_t>(0, grand_total - paid);
  // The comparison has an allowance, so the withheld total may end slightly above the pending
  // balance. The balance answered at the end is held at 0 for that reason.
  if (!money::at_most_with_allowance(*total_cents, pending)) {
    return Error{fmt::format("La retencion ({}) no puede superar el saldo pendiente ({}).",
                             money::format_cents(*total_cents), money::format_cents(pending))};
  }

  // One instant serves for created_at, updated_at and the sale's own change, so the rows of one
  // save agree.
  const std::string now = time::now_rfc3339();
  // Made before the inserts because each line stores it as retention_local_id, and the answer
  // returns it as well.
  const std::string header_id = sync_outbox::new_local_id();
  // The net is taken from the grand total, not from the pending balance: 115.00 with 6.25 withheld
  // stores 108.75, even if 100.00 was already paid.
  const double net = money::from_cents(grand_total - *total_cents);
  TRY(db::execute(c, "Error registrando retencion",
                  "INSERT INTO sale_retentions_local (local_id, sale_local_id, empresa_id, user_id, document_number, "
                  "access_key, date_retention, total, total_retention, neto_payment, created_at, updated_at) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11)",
                  header_id, sale_local_id, empresa, user, number, text::trim_to_option(access_key), date_retention,
                  sale->grand_total, total, net, now));
  // Each line gets its own local id. An error on one leaves before the commit, so the header
  // inserted above is not kept without its lines.
  for (const auto& line : accepted) {
    TRY(db::execute(c, "Error registrando linea de retencion",
                    "INSERT INTO sale_retention_lines_local (local_id, retention_local_id, kind, tax_code, base, "
                    "percentage, value) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                    sync_outbox::new_local_id(), header_id, line.kind, line.tax_code, line.base,
                    line.percentage, line.value));
  }
  // The sale counts what was withheld as paid: its state follows the new figure.
  TRY(db::execute(c, "Error actualizando saldo de la venta",
                  "UPDATE sales SET retention_amount = ?1 WHERE local_id = ?2", total, sale_local_id));
  // No money was received, so the change in the paid amount is zero; the call is made for the
  // state it works out. It has to follow the update of retention_amount, or the state would be
  // based on the old withheld figure.
  const sales::SalePaidState paid_state =
      TRY(sales::apply_sale_paid_change(c, sale_local_id, money::Money{0}, now, "Error actualizando saldo de la venta"));
  const std::string& state = paid_state.payment_statut;
  // The result is built only after the commit succeeds, so a failed commit never answers with the
  // id of a voucher that was not stored.
  TRY(tx->commit("Error confirmando la retencion"));
  // The balance is what was pending less the withheld total: 1500 - 625 cents gives 8.75.
  return SaleRetentionResult{header_id, sale_local_id, total,
                             money::from_cents(std::max<std::int64_t>(0, pending - *total_cents)), state};
}

// Finds the live voucher, reads the sale's amounts, then marks the voucher and resets the sale in
// one transaction. The save's refusals for annulled, returned or open-table sales are not repeated
// here.
Result<SaleRetentionResult> delete_sale_retention(const RequestCtx& ctx, db::Database& db,
                                                  std::string sale_local_id) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  auto tx = g.begin_immediate();
  if (!tx.ok()) return db::db_error("Error iniciando transaccion", tx.error());
  const std::int64_t empresa = TRY(retention_company(ctx, c, "No tienes permiso para eliminar retenciones.", sale_local_id));
  const auto header = TRY(db::query_value<std::string>(
      c, "Error consultando retencion",
      "SELECT local_id FROM sale_retentions_local WHERE sale_local_id = ?1 AND empresa_id = ?2 AND deleted_at IS NULL",
      sale_local_id, empresa));
  if (!header) return Error{"Esta venta no tiene una retencion registrada."};
  auto sale = db::query_row(c, "SELECT grand_total, paid_amount FROM sales WHERE local_id = ?1 AND empresa_id = ?2",
                            sale_local_id, empresa);
  if (!sale.ok()) return Error{"Venta no encontrada"};
  // Columns are read by position, so 0 and 1 depend on the order of the SELECT above: grand_total,
  // then paid_amount.
  const auto stored_total = db::read_real(*sale, 0);
  const auto stored_paid = db::read_real(*sale, 1);
  if (!stored_total.ok() || !stored_paid.ok()) return Error{"Venta no encontrada"};
  // Both amounts are converted before the first write, so a figure that cannot be expressed in
  // cents refuses the delete with nothing changed.
  const std::int64_t grand_total = TRY(retention_sale_cents(*stored_total));
  const std::int64_t paid = TRY(retention_sale_cents(*stored_paid));

  const std::string now = time::now_rfc3339();
  // The row stays and only gets a deleted_at, which takes it out of the live lookups and lets the
  // sale receive a new voucher. Its lines are left untouched; the read reaches them only through a
  // live header.
  TRY(db::execute(c, "Error eliminando retencion",
                  "UPDATE sale_retentions_local SET deleted_at = ?1, updated_at = ?1 WHERE local_id = ?2", now,
                  *header));
  TRY(db::execute(c, "Error actualizando saldo de la venta",
                  "UPDATE sales SET retention_amount = 0 WHERE local_id = ?1", sale_local_id));
  // Runs after retention_amount was set to 0, so the state no longer counts the withheld sum. A
  // sale that was "paid" only thanks to the voucher can go back to "partial" or "unpaid".
  const sales::SalePaidState paid_state =
      TRY(sales::apply_sale_paid_change(c, sale_local_id, money::Money{0}, now, "Error actualizando saldo de la venta"));
  const std::string& state = paid_state.payment_statut;
  TRY(tx->commit("Error confirmando la eliminacion"));
  // The withheld part is owed again: 115.00 with 100.00 paid answers a balance of 15.00, where it
  // was 8.75 with a 6.25 voucher.
  return SaleRetentionResult{*header, sale_local_id, 0, money::from_cents(std::max<std::int64_t>(0, grand_total - paid)),
                             state};
}

}  // namespace mq::retentions
