// What is owed to suppliers: the purchases with an open balance of at least a
// cent, paged or by supplier, and the payments of one purchase. Balances are
// taken in cents, so binary residue never leaves a settled purchase owing.
#include <fmt/format.h>

#include "commands/accounts/purchases/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::purchases {

namespace {

// Every figure a row shows is written from its cents.
constexpr std::string_view kPayableColumns =
    "SELECT p.local_id AS local_id, p.date AS date, {} AS supplier_name, p.invoice_number AS invoice_number, "
    "money_cents(p.grand_total) / 100.0 AS grand_total, money_cents(p.paid_amount) / 100.0 AS paid_amount, "
    "(money_cents(p.grand_total) - money_cents(p.paid_amount)) / 100.0 AS balance, "
    "p.payment_statut AS payment_statut, p.due_date AS due_date, p.supplier_local_id AS supplier_local_id ";

// Shared by the count, the sum and the page, so all three select the same purchases. An empty ?2
// passes every row; without that arm, a purchase with neither invoice number nor supplier name
// would drop out, since LIKE on NULL is not true. The LEFT JOIN likewise keeps purchases without a
// supplier row. 100.00 with 99.99 paid is listed; with 100.00 or more paid it is not.
constexpr std::string_view kPayablesFilter =
    "FROM purchases_local p LEFT JOIN suppliers_local s ON s.local_id = p.supplier_local_id "
    "WHERE p.empresa_id = ?1 AND p.deleted_at IS NULL AND money_cents(p.grand_total) > money_cents(p.paid_amount) "
    "AND (?2 = '' OR p.invoice_number LIKE ?3 OR s.name LIKE ?3)";

// The supplier a purchase names by its local id, else by its cloud id
// written as text: one name even when both ways find a row.
constexpr std::string_view kSupplierNameByEitherId =
    "COALESCE((SELECT sl.name FROM suppliers_local sl WHERE sl.local_id <> '' "
    "AND sl.local_id = p.supplier_local_id), (SELECT sr.name FROM suppliers_local sr WHERE sr.remote_id > 0 "
    "AND CAST(sr.remote_id AS TEXT) = p.supplier_local_id LIMIT 1))";

// A whole-number figure over the filter (a count, a sum of cents). A figure
// that cannot be read is an error: a total owed of 0 would read as settled.
Result<std::int64_t> payables_figure(db::Conn& c, std::string_view select, std::int64_t empresa_id,
                                     const std::string& term) {
  constexpr std::string_view kContext = "Error leyendo cuentas por pagar";
  // The filter starts at FROM, so `select` holds only the select list and names its columns
  // through the aliases p and s.
  auto st = c.prepare(fmt::format("{} {}", select, kPayablesFilter));
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, empresa_id).bind(2, term).bind(3, like_pattern(term));
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // COUNT and a SUM without GROUP BY give one row even when nothing matches, so this is only a
  // fallback; a failed step has already returned above.
  if (!*row) return std::int64_t{0};
  return st->int64(0);
}

}  // namespace

// Asked of a session: without one nothing of a company is found, as before.
Result<void> require_payables_view(const RequestCtx& ctx, db::Conn& c, std::int64_t empresa_id) {
  // The test for 0 comes first, so the permission is not looked up without a company.
  if (empresa_id != 0 && !TRY(has_permission(ctx, c, "payment_purchases_view"))) {
    return Error{"No tienes permiso para ver cuentas por pagar."};
  }
  return success();
}

// The two totals cover the whole search, not the page, and are taken before the page is read. The
// right is checked before the first purchase is read.
Result<PayablesPage> get_payables(const RequestCtx& ctx, db::Database& db, std::optional<std::string> search,
                                  std::optional<std::int64_t> page, std::optional<std::int64_t> per_page) {
  const PageWindow w = page_window(page, per_page, 50, 200);
  // A search of blanks alone becomes the empty term, which the filter takes as no search.
  const std::string term(text::trim_unicode_space(search.value_or(std::string())));
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  TRY(require_payables_view(ctx, c, empresa_id));
  PayablesPage out;
  out.page = w.page;
  out.per_page = w.per_page;
  out.total = TRY(payables_figure(c, "SELECT COUNT(*)", empresa_id, term));
  // Summed as whole cents and divided once at the end: balances of 10.10 and 0.20 add up as 1010 +
  // 20 = 1030, shown as 10.30. COALESCE turns the NULL sum of no rows into 0.
  out.total_balance = money::from_cents(TRY(payables_figure(
      c, "SELECT COALESCE(SUM(money_cents(p.grand_total) - money_cents(p.paid_amount)), 0)", empresa_id, term)));
  // A page past every row still carries its totals, with an empty list.
  if (!w.offset) return out;
  // The inner format puts the joined supplier's name into the column list. ?4 and ?5 go on from
  // the filter's three parameters, so a parameter added there shifts these and the binds below.
  auto st = c.prepare(fmt::format("{}{} ORDER BY p.date ASC LIMIT ?4 OFFSET ?5",
                                  fmt::format(fmt::runtime(kPayableColumns), "s.name"), kPayablesFilter));
  if (!st.ok()) return db::db_error("Error leyendo cuentas por pagar", st.error());
  st->bind(1, empresa_id).bind(2, term).bind(3, like_pattern(term)).bind(4, w.per_page).bind(5, *w.offset);
  // All or nothing, as the totals above count every row.
  auto rows = db::read_remaining_records<PayableRow>(*st);
  if (!rows.ok()) return db::db_error("Error leyendo cuentas por pagar", rows.error());
  out.payables = std::move(rows).value();
  return out;
}

// A purchase may hold its supplier's local id or the cloud id as text, so either argument finds
// both kinds. For a supplier with local id "a1" and cloud id 7, asking by "a1" or by 7 finds the
// purchases that hold "a1" and those that hold "7".
Result<std::vector<PayableRow>> get_payables_by_supplier(const RequestCtx& ctx, db::Database& db,
                                                         std::optional<std::string> supplier_local_id,
                                                         std::optional<std::int64_t> supplier_remote_id) {
  const std::string local(text::trim_unicode_space(supplier_local_id.value_or(std::string())));
  const std::int64_t remote = supplier_remote_id.value_or(0);
  // Without a usable id the answer is an empty list, given before session and right are looked at.
  // A cloud id below 1 counts as none.
  if (local.empty() && remote < 1) return std::vector<PayableRow>{};
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  TRY(require_payables_view(ctx, c, empresa_id));
  // Besides an open balance, the stored state must be unpaid or partial, which the paged list does
  // not ask. The guards on ?2 and ?3 keep an id that was not given from matching a purchase that
  // holds '' or '0'. EXISTS instead of a join lists a purchase once, even when several arms match
  // it.
  auto st = c.prepare(fmt::format(
      "{}FROM purchases_local p WHERE p.empresa_id = ?1 AND p.deleted_at IS NULL "
      "AND p.payment_statut IN ('unpaid', 'partial') AND money_cents(p.grand_total) > money_cents(p.paid_amount) "
      "AND ((?2 <> '' AND p.supplier_local_id = ?2) "
      "OR (?3 > 0 AND p.supplier_local_id = CAST(?3 AS TEXT)) "
      "OR (?2 <> '' AND EXISTS (SELECT 1 FROM suppliers_local sl WHERE sl.empresa_id = ?1 AND sl.local_id = ?2 "
      "AND sl.remote_id > 0 AND p.supplier_local_id = CAST(sl.remote_id AS TEXT))) "
      "OR (?3 > 0 AND EXISTS (SELECT 1 FROM suppliers_local sr WHERE sr.empresa_id = ?1 AND sr.remote_id = ?3 "
      "AND sr.local_id <> '' AND sr.local_id = p.supplier_local_id))) "
      "ORDER BY p.date ASC, p.created_at ASC",
      fmt::format(fmt::runtime(kPayableColumns), kSupplierNameByEitherId)));
  if (!st.ok()) return db::db_error("Error preparando query", st.error());
  st->bind(1, empresa_id).bind(2, local).bind(3, remote);
  auto rows = db::read_remaining_fitting_records<PayableRow>(*st);
  if (!rows.ok()) return db::db_error("Error consultando cuentas por pagar del proveedor", rows.error());
  return rows;
}

// The purchase itself is not looked up: an unknown id, or one of another company, gives an empty
// list and no error.
Result<std::vector<PurchasePaymentRow>> get_purchase_payments(const RequestCtx& ctx, db::Database& db,
                                                              std::string local_id) {
  auto g = TRY(db.read());
  db::Conn& c = g.conn();
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  TRY(require_payables_view(ctx, c, empresa_id));
  // Methods and banks are joined by their cloud ids. A payment without a method, such as an
  // imported one, shows 'Desconocido'. NULLIF makes an empty bank name count as missing, so the
  // next one is tried: account 5 without a row reads 'Banco #5', while a payment without an
  // account keeps NULL.
  auto payments = db::read_fitting_records<PurchasePaymentRow>(
      c,
      "SELECT pp.local_id AS local_id, pp.date AS date, pp.montant AS montant, pp.notes AS notes, "
      "COALESCE(pm.name, 'Desconocido') AS payment_method_name, "
      "CASE WHEN pp.bank_account_id IS NULL THEN NULL ELSE COALESCE(NULLIF(b.nombre, ''), "
      "NULLIF(b.nombre_banco, ''), 'Banco #' || pp.bank_account_id) END AS bank_name "
      "FROM payment_purchases_local pp "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = pp.payment_method_id "
      "LEFT JOIN banks_local b ON b.remote_id = pp.bank_account_id "
      "WHERE pp.purchase_local_id = ?1 AND pp.empresa_id = ?2 ORDER BY pp.created_at ASC",
      {local_id, empresa_id});
  if (!payments.ok()) return db::db_error("Error leyendo los pagos de la compra", payments.error());
  return payments;
}

}  // namespace mq::purchases
