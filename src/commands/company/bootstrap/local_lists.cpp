/*
 * Reads the lists of the local context and picks the default warehouse from one of them. Each
 * query is paired with a row function that takes columns by position, so a select list and its row
 * function must change together. Within a row, TRY marks a column that makes the whole row
 * unreadable, while or_value and or_absent put a fallback in place of a bad value. The warehouse
 * list fails as a whole on an unreadable row; the other lists go through db::read_list, which
 * leaves such rows out.
 */
#include "commands/company/bootstrap/local_readers.hpp"

#include "core/text/unicode_space.hpp"

namespace mq::bootstrap::detail {

using db::or_absent;
using db::or_value;
using db::read_flag;
using db::read_int;
using db::read_opt_int;
using db::read_opt_text;
using db::read_text;
using db::Stmt;

namespace {

// Columns 0 to 3 are the warehouse's own and 4 to 13 come from the joined route. A bad id or name
// fails the row, and with it the whole warehouse list.
Result<WarehouseInfo> warehouse_row(const Stmt& s) {
  WarehouseInfo r;
  r.id = TRY(read_int(s, 0));
  r.name = TRY(read_text(s, 1));
  r.is_default = or_value(read_flag(s, 2), false);
  // An unreadable flag counts as true here, in line with the query, which selects only
  // transactional warehouses.
  r.is_transactional = or_value(read_flag(s, 3), true);
  auto emisor_type = TRY(read_opt_text(s, 4));
  // A NULL emisor_type is how the left join shows that no active route matched. The warehouse is
  // still returned, with fiscal_routing left empty.
  if (!emisor_type) return r;
  FiscalRoutingInfo route;
  route.emisor_type = std::move(*emisor_type);
  // From here on a bad value only empties its own field, so a damaged route detail cannot take the
  // warehouse list down with it.
  route.emisor_id = or_absent(read_opt_int(s, 5));
  route.rucadicional_id = or_absent(read_opt_int(s, 6));
  route.establecimiento_id = or_absent(read_opt_int(s, 7));
  route.ptoemision_id = or_absent(read_opt_int(s, 8));
  // The order follows the select list, not the struct: codes and address are columns 9 to 11, the
  // issuer's ruc and name 12 and 13.
  route.establecimiento = or_absent(read_opt_text(s, 9));
  route.pto_emision = or_absent(read_opt_text(s, 10));
  route.dir_establecimiento = or_absent(read_opt_text(s, 11));
  route.emisor_ruc = or_absent(read_opt_text(s, 12));
  route.emisor_nombre = or_absent(read_opt_text(s, 13));
  r.fiscal_routing = std::move(route);
  return r;
}

// The id, the name and the three optional texts must be readable or the row is dropped from the
// list. NULL is accepted for the optional texts, and a bad flag takes its fallback.
Result<PaymentMethodInfo> payment_method_row(const Stmt& s) {
  PaymentMethodInfo r;
  r.id = TRY(read_int(s, 0));
  r.name = TRY(read_text(s, 1));
  r.tipo_pago = TRY(read_opt_text(s, 2));
  r.billing_method = TRY(read_opt_text(s, 3));
  r.billing_method_code = TRY(read_opt_text(s, 4));
  r.is_payphone = or_value(read_flag(s, 5), false);
  r.requires_bank_account = or_value(read_flag(s, 6), false);
  // The query does not filter on this column, so inactive methods are listed too and the flag is
  // what tells them apart.
  r.is_active = or_value(read_flag(s, 7), true);
  return r;
}

// Same rules as payment_method_row: a bad id or text drops the bank, a bad flag does not.
Result<BankInfo> bank_row(const Stmt& s) {
  BankInfo r;
  r.id = TRY(read_int(s, 0));
  r.nombre = TRY(read_text(s, 1));
  r.nombre_banco = TRY(read_opt_text(s, 2));
  r.tipo = TRY(read_opt_text(s, 3));
  r.is_gateway = or_value(read_flag(s, 4), false);
  r.is_active = or_value(read_flag(s, 5), true);
  return r;
}

Result<IssuerInfo> issuer_row(const Stmt& s) {
  IssuerInfo r;
  r.remote_id = TRY(read_int(s, 0));
  // The type, ruc and legal name fall back to empty text, so an issuer with one of them missing is
  // still listed. The optional columns below are stricter: NULL is fine, but a value of another
  // kind drops the issuer.
  r.type = or_value(read_text(s, 1), "");
  r.ruc = or_value(read_text(s, 2), "");
  r.legal_name = or_value(read_text(s, 3), "");
  r.comercial_name = TRY(read_opt_text(s, 4));
  r.tipo_sri = TRY(read_opt_text(s, 5));
  r.invoice_environment = TRY(read_opt_int(s, 6));
  r.dir_matriz = TRY(read_opt_text(s, 7));
  r.is_default = or_value(read_flag(s, 8), false);
  // An issuer without a readable state is reported as already synced.
  r.sync_state = or_value(read_text(s, 9), "synced");
  r.is_active = or_value(read_flag(s, 10), true);
  // Only whether a password is set leaves this function, never its text.
  const auto password = TRY(read_opt_text(s, 11));
  // A password made only of white space counts as not set: "   " trims to nothing and gives false.
  r.sri_clave_configured = password && !text::trim_unicode_space(*password).empty();
  r.mandatory_accounting = TRY(read_opt_text(s, 12));
  return r;
}

// All five columns are strict; the warehouse and the two account ids may be NULL, but a value of
// the wrong kind drops the row.
Result<CashManagementInfo> cash_management_row(const Stmt& s) {
  CashManagementInfo r;
  r.id = TRY(read_int(s, 0));
  r.name = TRY(read_text(s, 1));
  r.warehouse_id = TRY(read_opt_int(s, 2));
  r.treasury_account_id = TRY(read_opt_int(s, 3));
  r.account_id = TRY(read_opt_int(s, 4));
  return r;
}

}  // namespace

// The membership clause never filters (?2 is always 1): every transactional
// warehouse of the company is listed, whoever signed in on this device.
Result<std::vector<WarehouseInfo>> read_local_warehouses(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id) {
  // The conditions on the route stand in the join, not in WHERE, so a warehouse without an active
  // route keeps its row with NULL route columns. Moving fr.is_active = 1 to WHERE would drop those
  // warehouses.
  auto stmt = db::prepare_bound(
      c,
      "SELECT w.remote_id, w.name, w.is_default, w.is_transactional, fr.emisor_type, fr.emisor_id, "
      "fr.rucadicional_id, fr.establecimiento_id, fr.ptoemision_id, fr.establecimiento_code, fr.pto_emision_code, "
      "fr.dir_establecimiento, fr.emisor_ruc, fr.emisor_nombre FROM warehouses w "
      "LEFT JOIN fiscal_warehouse_routing_local fr ON fr.warehouse_id = w.remote_id "
      "AND fr.empresa_id = w.empresa_id AND fr.is_active = 1 "
      "WHERE w.empresa_id = ?1 AND w.is_transactional = 1 AND (?2 = 1 OR EXISTS (SELECT 1 FROM "
      "warehouse_catalog_membership m WHERE m.empresa_id = w.empresa_id AND m.warehouse_id = w.remote_id "
      "AND m.user_id = ?3 AND m.device_id = (SELECT value FROM app_meta WHERE key = 'device_id') "
      "AND m.active = 1)) ORDER BY w.remote_id",
      {empresa_id, std::int64_t{1}, user_id});
  if (!stmt.ok()) return statement_error(stmt.error());
  std::vector<WarehouseInfo> warehouses;
  // Puts the same message on a failing step and on an unreadable row, and keeps the error's kind
  // for the caller.
  const auto incomplete = [](const Error& e) {
    return Error{"No se pudo leer el catálogo completo de almacenes: " + e.message, e.kind};
  };
  // Steps by hand because db::read_list would leave out unreadable rows, and a shortened list
  // could make choose_default_warehouse settle on the wrong warehouse. With two warehouses and one
  // lost, the other would look like the only one.
  while (true) {
    auto more = stmt->step();
    if (!more.ok()) return incomplete(more.error());
    if (!*more) break;
    auto row = warehouse_row(*stmt);
    if (!row.ok()) return incomplete(row.error());
    warehouses.push_back(std::move(row).value());
  }
  return warehouses;
}

// There is no WHERE and no ORDER BY: inactive methods are included, and the order is whatever the
// database yields.
Result<std::vector<PaymentMethodInfo>> read_local_payment_methods(db::Conn& c) {
  auto rows = db::read_list(c,
                            "SELECT remote_id, name, tipo_pago, billing_method, billing_method_code, is_payphone, "
                            "requires_bank_account, is_active FROM payment_methods_local",
                            {}, payment_method_row);
  if (!rows.ok()) return statement_error(rows.error());
  return rows;
}

// Unfiltered and unordered too; is_active goes along with each bank.
Result<std::vector<BankInfo>> read_local_banks(db::Conn& c) {
  auto rows = db::read_list(c, "SELECT remote_id, nombre, nombre_banco, tipo, is_gateway, is_active FROM banks_local",
                            {}, bank_row);
  if (!rows.ok()) return statement_error(rows.error());
  return rows;
}

Result<std::vector<std::string>> read_enabled_permissions(db::Conn& c) {
  auto rows = db::read_list(c, "SELECT name FROM permissions WHERE enabled = 1", {},
                            [](const Stmt& s) { return read_text(s, 0); });
  if (!rows.ok()) return statement_error(rows.error());
  return rows;
}

// Only active issuers are selected. sri_password is fetched just so that issuer_row can derive its
// flag.
Result<std::vector<IssuerInfo>> read_active_issuers(db::Conn& c) {
  auto rows = db::read_list(c,
                            "SELECT remote_id, issuer_type, ruc, legal_name, comercial_name, tipo_sri, "
                            "invoice_environment, dir_matriz, is_default, sync_state, is_active, sri_password, "
                            "mandatory_accounting FROM issuers_local WHERE is_active = 1",
                            {}, issuer_row);
  if (!rows.ok()) return statement_error(rows.error());
  return rows;
}

// Sorted by name, with remote_id settling equal names so the order stays the same between reads.
Result<std::vector<CashManagementInfo>> read_active_cash_managements(db::Conn& c, std::int64_t empresa_id) {
  auto rows = db::read_list(c,
                            "SELECT remote_id, name, warehouse_id, treasury_account_id, account_id "
                            "FROM cash_managements_local WHERE empresa_id = ?1 AND statut = 1 "
                            "ORDER BY name ASC, remote_id ASC",
                            {empresa_id}, cash_management_row);
  if (!rows.ok()) return db::db_error("Error leyendo las cuentas de gestión de caja", rows.error());
  return rows;
}

// Chooses in order: the resolved warehouse, the only one flagged as default, the only one in the
// list, else none. For example, three warehouses with just id 7 flagged give 7.
std::optional<std::int64_t> choose_default_warehouse(std::optional<std::int64_t> resolved,
                                                     const std::vector<WarehouseInfo>& warehouses) {
  // Taken as it is, without checking that the id appears in the list.
  if (resolved) return resolved;
  std::optional<std::int64_t> flagged;
  // Counted because flagged keeps just the last match. With ids 3 and 7 both flagged it holds 7
  // and the count is 2, so the flag decides nothing.
  int flagged_count = 0;
  for (const auto& w : warehouses) {
    if (w.is_default) {
      flagged = w.id;
      ++flagged_count;
    }
  }
  if (flagged_count == 1) return flagged;
  // A lone warehouse is the default even when it carries no flag.
  if (warehouses.size() == 1) return warehouses.front().id;
  return std::nullopt;
}

}  // namespace mq::bootstrap::detail
