/*
 * Looks up single facts about sales, their returns and restaurant orders, nearly all by one
 * pattern: query_row binds the keys and steps to the first row, then strict readers take the
 * columns by position. The two fiscal rows are matched by column name instead, through their
 * json_record tables. A lookup that finds no row gives the NotFound error, while the EXISTS
 * questions always have a row and answer false. Whether deleted sales count differs from query to
 * query, so check the WHERE clause before reusing one.
 */
#include "db/queries/sale_queries.hpp"

#include <fmt/format.h>

#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::db {

// Builds an SQL expression, not an amount: the query that embeds it must name the sales table `s`
// and run where money_cents is registered. With a total of 10000 cents, 6000 paid, 1000 retained
// and 500 in refunds it gives 2500; a sale paid beyond its total gives 0 through MAX. A NULL
// retention counts as 0.
std::string sale_owed_cents_sql() {
  return fmt::format(
      "MAX(0, money_cents(s.grand_total) - money_cents(s.paid_amount) - money_cents(COALESCE(s.retention_amount, 0)) "
      "- {})",
      kSaleRefundsTakenCentsSql);
}

// Answers for deleted sales too. A sale without a table gives an empty table_id, but a NULL
// empresa_id is a read error.
Result<SaleTableAndCompany> sale_table_and_company(Conn& c, std::string_view sale_local_id) {
  auto stmt = TRY(query_row(c, "SELECT table_id, empresa_id FROM sales WHERE local_id = ?1", sale_local_id));
  SaleTableAndCompany out;
  out.table_id = TRY(read_opt_int(stmt, 0));
  out.empresa_id = TRY(read_int(stmt, 1));
  return out;
}

// Separates two kinds of absence: a table that does not exist for this company is the NotFound
// error, while a table whose space is missing or has no warehouse gives an empty value. That holds
// because the space's company test sits in the ON clause; in the WHERE it would drop the table's
// row as well. Rows with empresa_id 0 match whichever company is asked for.
Result<std::optional<std::int64_t>> table_warehouse_id(Conn& c, std::int64_t table_id, std::int64_t empresa_id) {
  auto stmt = TRY(query_row(c,
                            "SELECT s.warehouse_id FROM tables_local t LEFT JOIN spaces_local s ON "
                            "s.remote_id=t.space_id AND (s.empresa_id=?2 OR s.empresa_id=0) WHERE t.remote_id=?1 AND "
                            "(t.empresa_id=?2 OR t.empresa_id=0)",
                            table_id, empresa_id));
  return read_opt_int(stmt, 0);
}

// A sale without rucadicional_id takes the 'sridata' issuer; one with rucadicional_id 7 takes the
// 'rucadicional' issuer whose remote_id is 7. The type test is needed in both branches, as a
// 'sridata' row could also carry remote_id 7. An issuer without a ruc gives "", no matching issuer
// the NotFound error.
Result<std::string> sale_issuer_ruc(Conn& c, std::string_view sale_local_id) {
  auto stmt = TRY(query_row(c,
                            "SELECT COALESCE(i.ruc, '') FROM sales s JOIN issuers_local i ON (s.rucadicional_id IS "
                            "NULL AND i.issuer_type = 'sridata') OR (i.remote_id = s.rucadicional_id AND "
                            "i.issuer_type = 'rucadicional') WHERE s.local_id = ?1 LIMIT 1",
                            sale_local_id));
  return read_text(stmt, 0);
}

// A sale with no key yet gives "", which keeps it apart from a deleted or unknown sale, answered
// with the NotFound error.
Result<AccessKeyAndIssuer> sale_access_key_and_issuer(Conn& c, std::string_view sale_local_id) {
  auto stmt = TRY(query_row(
      c, "SELECT COALESCE(clave_acceso, ''), rucadicional_id FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
      sale_local_id));
  AccessKeyAndIssuer out;
  out.access_key = TRY(read_text(stmt, 0));
  out.rucadicional_id = TRY(read_opt_int(stmt, 1));
  return out;
}

// RecordColumns calls this with a null pointer: the argument only selects the record type and is
// not read.
constexpr auto json_record(const SaleFiscalRow*) { return json::record_of<SaleFiscalRow>("SaleFiscalRow"); }

// Each selected name must be a field of SaleFiscalRow and each field must be selected, so change
// both together. The AS names after COALESCE matter for the same reason: without them the column
// would not carry the field's key.
Result<SaleFiscalRow> load_sale_fiscal_row(Conn& c, std::string_view sale_local_id) {
  auto s = TRY(query_row(c,
                         "SELECT local_id, date, receipt_type, sub_total, tax_net, grand_total, discount, client_id, "
                         "sri_state, sri_secuencial, client_local_id, rucadicional_id, COALESCE(doc_name, '') AS "
                         "doc_name, warehouse_id, COALESCE(invoice_emission_mode, 'ruc_selector') AS "
                         "invoice_emission_mode, establecimiento_id, ptoemision_id, establecimiento_code, "
                         "pto_emision_code, dir_establecimiento, COALESCE(clave_acceso, '') AS clave_acceso "
                         "FROM sales WHERE local_id = ?1 AND deleted_at IS NULL",
                         sale_local_id));
  return read_current_record<SaleFiscalRow>(s);
}

constexpr auto json_record(const ReturnFiscalRow*) { return json::record_of<ReturnFiscalRow>("ReturnFiscalRow"); }

// The `sale_` aliases keep the sale's date, sri_state and doc_name apart from the return's own,
// since a name that appears twice fails the statement. Unlike load_sale_fiscal_row it does not
// test deleted_at, so a return still loads after its sale is marked deleted; with no sale row at
// all, the join finds nothing.
Result<ReturnFiscalRow> load_return_fiscal_row(Conn& c, std::string_view return_local_id) {
  auto s = TRY(query_row(
      c,
      "SELECT sr.local_id AS local_id, sr.date AS date, sr.doc_mod_kind AS doc_mod_kind, sr.sub_total AS sub_total, "
      "sr.tax_net AS tax_net, sr.grand_total AS grand_total, COALESCE(sr.notes, '') AS notes, "
      "COALESCE(sr.sri_state, '') AS sri_state, sr.sri_secuencial AS sri_secuencial, COALESCE(sr.ref, '') AS ref, "
      "s.doc_name AS sale_doc_name, s.date AS sale_date, s.client_id AS sale_client_id, "
      "s.client_local_id AS sale_client_local_id, s.rucadicional_id AS sale_rucadicional_id, "
      "COALESCE(s.sri_state, '') AS sale_sri_state, COALESCE(sr.doc_name, '') AS doc_name, "
      "s.warehouse_id AS sale_warehouse_id, "
      "COALESCE(s.invoice_emission_mode, 'ruc_selector') AS sale_invoice_emission_mode, "
      "s.establecimiento_id AS sale_establecimiento_id, s.ptoemision_id AS sale_ptoemision_id, "
      "s.establecimiento_code AS sale_establecimiento_code, s.pto_emision_code AS sale_pto_emision_code, "
      "s.dir_establecimiento AS sale_dir_establecimiento "
      "FROM sale_returns_local sr JOIN sales s ON s.local_id = sr.sale_local_id WHERE sr.local_id = ?1",
      return_local_id));
  return read_current_record<ReturnFiscalRow>(s);
}

// Keeps a NULL key as an empty optional, where return_access_key_and_issuer turns it into "".
Result<ReturnAccessKeyAndEnv> return_access_key_and_env(Conn& c, std::string_view return_local_id) {
  auto stmt = TRY(query_row(c, "SELECT clave_acceso,sri_emission_env FROM sale_returns_local WHERE local_id=?1",
                            return_local_id));
  ReturnAccessKeyAndEnv out;
  out.access_key = TRY(read_opt_text(stmt, 0));
  out.emission_env = TRY(read_opt_int(stmt, 1));
  return out;
}

// The key is the return's own, but the issuer comes from the sale it returns.
Result<AccessKeyAndIssuer> return_access_key_and_issuer(Conn& c, std::string_view return_local_id) {
  auto stmt = TRY(query_row(c,
                            "SELECT COALESCE(sr.clave_acceso, ''), s.rucadicional_id FROM sale_returns_local sr JOIN "
                            "sales s ON s.local_id = sr.sale_local_id WHERE sr.local_id = ?1",
                            return_local_id));
  AccessKeyAndIssuer out;
  out.access_key = TRY(read_text(stmt, 0));
  out.rucadicional_id = TRY(read_opt_int(stmt, 1));
  return out;
}

// The client may match by either id. NULL equals nothing in SQL, so a sale with neither id joins
// no client, and the LEFT JOIN still keeps its row: the name then falls back to 'CONSUMIDOR
// FINAL', as it does for a client whose name is NULL.
Result<ClientNameAndRef> sale_client_name_and_ref(Conn& c, std::string_view sale_local_id) {
  auto stmt = TRY(query_row(c,
                            "SELECT COALESCE(c.name, 'CONSUMIDOR FINAL'), s.remote_ref FROM sales s LEFT JOIN "
                            "clients_local c ON (c.remote_id = s.client_id OR c.local_id = s.client_local_id) WHERE "
                            "s.local_id = ?1",
                            sale_local_id));
  ClientNameAndRef out;
  out.client_name = TRY(read_text(stmt, 0));
  out.remote_ref = TRY(read_opt_text(stmt, 1));
  return out;
}

Result<std::string> sale_local_id_by_remote(Conn& c, std::int64_t sale_remote_id, std::int64_t empresa_id) {
  auto stmt = TRY(
      query_row(c, "SELECT local_id FROM sales WHERE remote_id=?1 AND empresa_id=?2", sale_remote_id, empresa_id));
  return read_text(stmt, 0);
}

// Either source is enough: the sale's own row, found by local id, or an active kitchen snapshot,
// found by scope and remote id. An order with no sale row here can therefore still be open.
Result<bool> order_is_open(Conn& c, std::string_view sale_local_id, std::int64_t empresa_id, std::string_view scope,
                           std::int64_t order_remote_id) {
  auto stmt = TRY(query_row(c,
                            "SELECT EXISTS(SELECT 1 FROM sales WHERE local_id=?1 AND empresa_id=?2 AND deleted_at IS "
                            "NULL AND statut IN ('Ordenado','pendiente')) OR EXISTS(SELECT 1 FROM "
                            "restaurant_kitchen_snapshots WHERE scope=?3 AND remote_id=?4 AND active=1)",
                            sale_local_id, empresa_id, scope, order_remote_id));
  return read_flag(stmt, 0);
}

// False when there is no closure, where order_closure_payload gives the NotFound error for the
// same keys.
Result<bool> order_closure_exists(Conn& c, std::string_view scope, std::int64_t order_remote_id) {
  auto stmt =
      TRY(query_row(c, "SELECT EXISTS(SELECT 1 FROM restaurant_order_closures WHERE scope=?1 AND remote_id=?2)",
                    scope, order_remote_id));
  return read_flag(stmt, 0);
}

Result<std::string> order_closure_payload(Conn& c, std::string_view scope, std::int64_t order_remote_id) {
  auto stmt = TRY(query_row(c, "SELECT payload FROM restaurant_order_closures WHERE scope=?1 AND remote_id=?2", scope,
                            order_remote_id));
  return read_text(stmt, 0);
}

// False does not prove the sale is open: an unknown remote id also gives false, and so does an
// undeleted sale with a NULL statut, because NOT IN over NULL is not true. Kitchen snapshots,
// which order_is_open consults, play no part here.
Result<bool> sale_is_closed_by_remote(Conn& c, std::int64_t sale_remote_id, std::int64_t empresa_id) {
  auto stmt = TRY(query_row(c,
                            "SELECT EXISTS(SELECT 1 FROM sales WHERE remote_id=?1 AND empresa_id=?2 AND (deleted_at "
                            "IS NOT NULL OR statut NOT IN ('Ordenado','pendiente')))",
                            sale_remote_id, empresa_id));
  return read_flag(stmt, 0);
}

// Case and outer spaces are ignored, so " PedidosYa " matches. False means a sale with another
// origin: an unknown sale is the NotFound error, and a NULL origin makes the comparison NULL,
// which read_flag refuses.
Result<bool> is_pedidosya_sale(Conn& c, std::int64_t sale_remote_id, std::int64_t empresa_id) {
  auto stmt = TRY(query_row(c, "SELECT lower(trim(origin))='pedidosya' FROM sales WHERE remote_id=?1 AND empresa_id=?2",
                            sale_remote_id, empresa_id));
  return read_flag(stmt, 0);
}

}  // namespace mq::db
