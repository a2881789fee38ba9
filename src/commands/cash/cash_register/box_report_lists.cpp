// The rows the A4 box report lists, read over the box period: every payment
// line with its client, document and bank, the totals per method and per
// method and bank, and the box's cash movements of one type. A row that
// cannot be read is left out.
#include <fmt/format.h>

#include "commands/cash/cash_register/box_report_reads.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "db/queries/row_record.hpp"

namespace mq::cash_register {

namespace {

// The sentences of one list's two failures, written at the call site.
struct ReportListTexts {
  std::string_view preparing;
  std::string_view running;
};

// A list statement over the box period (?1 to ?4), its rows read by name as
// SQLite converts them.
template <class Row>
Result<std::vector<Row>> read_report_list(db::Conn& c, const ReportListTexts& texts, std::string_view sql,
                                          const BoxPeriod& p) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error(texts.preparing, st.error());
  const auto columns = db::RecordColumns<Row, db::ColumnKinds::Converted>::of(*st);
  if (!columns.ok()) return db::db_error(texts.preparing, columns.error());
  st->bind(1, p.box).bind(2, p.opened).bind(3, p.end).bind(4, p.owner);
  std::vector<Row> rows;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error(texts.running, row.error());
    if (!*row) break;
    if (auto item = columns->read(*st); item.ok()) rows.push_back(std::move(item).value());
  }
  return rows;
}

struct MovementColumns {
  std::string local_id;
  std::string created_at;
  std::string description;
  double amount = 0;
};
constexpr auto json_record(const MovementColumns*) { return json::record_of<MovementColumns>("MovementColumns"); }

// One client per sale: the row of its cloud id first, else of its local id,
// so a sale whose two ids name different clients still lists each payment
// once.
const std::string& box_report_payments_sql() {
  static const std::string sql = fmt::format(
      "SELECT ps.date AS date, "
      "COALESCE((SELECT cr.name FROM clients_local cr WHERE cr.remote_id = s.client_id LIMIT 1), "
      "(SELECT cl.name FROM clients_local cl WHERE cl.local_id = s.client_local_id LIMIT 1), 'CONSUMIDOR FINAL') "
      "AS client_name, "
      "CASE WHEN COALESCE(s.doc_name, '') <> '' THEN s.doc_name "
      "WHEN COALESCE(s.remote_ref, '') <> '' THEN s.remote_ref "
      "WHEN substr(s.local_id, 1, 12) = 'remote-sale-' THEN '#ORD-' || substr(s.local_id, 13) "
      "ELSE '#' || substr(s.local_id, 1, 8) END AS transaction_number, "
      "COALESCE(pm.name, 'N/A') AS payment_method, "
      "CASE WHEN ps.bank_account_id IS NULL THEN '' "
      "ELSE COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), 'Banco #' || ps.bank_account_id) END "
      "AS bank_name, "
      "ps.montant AS amount, COALESCE(NULLIF(ps.notes, ''), NULLIF(ps.nota_pago, ''), NULLIF(s.notes, ''), '') "
      "AS notes "
      "FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "LEFT JOIN banks_local b ON b.remote_id = ps.bank_account_id "
      // A payment without a text date or a numeric amount cannot be listed.
      "WHERE {} AND s.deleted_at IS NULL AND typeof(ps.date) = 'text' AND typeof(ps.montant) IN ('integer', 'real') "
      "ORDER BY ps.created_at ASC, ps.date ASC",
      kBoxPaymentFilter);
  return sql;
}

const std::string& box_report_method_totals_sql() {
  static const std::string sql = fmt::format(
      "SELECT COALESCE(pm.name, 'Sin metodo') AS method_name, COALESCE(pm.tipo_pago, '') AS detail, "
      "COALESCE(SUM(money_cents(ps.montant)), 0) AS total_cents "
      "FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "WHERE {} AND s.deleted_at IS NULL "
      "GROUP BY COALESCE(pm.name, 'Sin metodo'), COALESCE(pm.tipo_pago, '') ORDER BY method_name ASC",
      kBoxPaymentFilter);
  return sql;
}

const std::string& box_report_bank_totals_sql() {
  static const std::string sql = fmt::format(
      "SELECT COALESCE(pm.name, 'Sin metodo') AS method_name, "
      "COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), 'Banco #' || ps.bank_account_id) AS detail, "
      "COALESCE(SUM(money_cents(ps.montant)), 0) AS total_cents "
      "FROM payment_sales ps JOIN sales s ON ps.sale_local_id = s.local_id "
      "LEFT JOIN payment_methods_local pm ON pm.remote_id = ps.payment_method_id "
      "LEFT JOIN banks_local b ON b.remote_id = ps.bank_account_id "
      "WHERE ps.bank_account_id IS NOT NULL AND {} AND s.deleted_at IS NULL "
      "GROUP BY COALESCE(pm.name, 'Sin metodo'), "
      "COALESCE(NULLIF(b.nombre, ''), NULLIF(b.nombre_banco, ''), 'Banco #' || ps.bank_account_id) "
      "ORDER BY method_name ASC, detail ASC",
      kBoxPaymentFilter);
  return sql;
}

// The prefix, "-" and the first eight characters that are not "-", in upper
// case; the prefix alone when there are none.
std::string movement_transaction_number(std::string_view prefix, std::string_view local_id) {
  std::string head;
  int taken = 0;
  bool last_taken = false;
  for (const char ch : local_id) {
    if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80) {  // the rest of a character
      if (last_taken) head += ch;
      continue;
    }
    last_taken = false;
    if (ch == '-') continue;
    if (taken == 8) break;
    head += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    ++taken;
    last_taken = true;
  }
  if (head.empty()) return std::string(prefix);
  return fmt::format("{}-{}", prefix, head);
}

}  // namespace

Result<std::vector<BoxReportPaymentRow>> read_box_report_payments(db::Conn& c, const BoxPeriod& p) {
  return read_report_list<BoxReportPaymentRow>(
      c, {"Error preparando detalle de pagos", "Error consultando detalle de pagos"}, box_report_payments_sql(), p);
}

Result<std::vector<BoxReportTotal>> read_box_report_method_totals(db::Conn& c, const BoxPeriod& p) {
  return read_report_list<BoxReportTotal>(
      c, {"Error preparando resumen de metodos", "Error consultando resumen de metodos"},
      box_report_method_totals_sql(), p);
}

Result<std::vector<BoxReportTotal>> read_box_report_bank_totals(db::Conn& c, const BoxPeriod& p) {
  return read_report_list<BoxReportTotal>(
      c, {"Error preparando resumen de bancos", "Error consultando resumen de bancos"}, box_report_bank_totals_sql(),
      p);
}

Result<std::vector<BoxReportMovement>> load_box_movements_for_report(db::Conn& c, std::string_view box_local_id,
                                                                     std::string_view movement_type,
                                                                     std::string_view prefix) {
  auto st = c.prepare(
      "SELECT local_id, created_at, COALESCE(description, '') AS description, amount FROM box_cash_movements "
      "WHERE box_local_id = ?1 AND movement_type = ?2 "
      // A movement without text ids and times or a numeric amount cannot be listed.
      "AND typeof(local_id) = 'text' AND typeof(created_at) = 'text' AND typeof(amount) IN ('integer', 'real') "
      "ORDER BY created_at ASC");
  if (!st.ok()) return db::db_error("Error preparando movimientos de caja", st.error());
  const auto columns = db::RecordColumns<MovementColumns, db::ColumnKinds::Converted>::of(*st);
  if (!columns.ok()) return db::db_error("Error preparando movimientos de caja", columns.error());
  st->bind(1, box_local_id).bind(2, movement_type);
  std::vector<BoxReportMovement> movements;
  while (true) {
    auto row = st->step();
    if (!row.ok()) return db::db_error("Error consultando movimientos de caja", row.error());
    if (!*row) break;
    const auto m = columns->read(*st);
    if (!m.ok()) continue;
    movements.push_back(BoxReportMovement{m->created_at, m->description,
                                          movement_transaction_number(prefix, m->local_id), m->amount});
  }
  return movements;
}

}  // namespace mq::cash_register
