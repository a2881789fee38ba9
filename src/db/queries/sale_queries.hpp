// Reads of sales, returns and pulled restaurant orders. No row is the
// no-rows error (kind NotFound); EXISTS questions always answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/conn.hpp"
#include "core/result.hpp"

namespace mq::db {

// What the live refunds of the sale `s` (the SQL alias of a `sales` row) took
// off its paid amount, in cents: each refund's recorded share, or its amount
// when it was stored before refunds recorded one.
inline constexpr std::string_view kSaleRefundsTakenCentsSql =
    "(SELECT COALESCE(SUM(money_cents(COALESCE(p.sale_paid_taken, p.montant))), 0) "
    "FROM payment_sale_returns_local p JOIN sale_returns_local r ON r.local_id = p.sale_return_local_id "
    "WHERE r.sale_local_id = s.local_id AND p.deleted_at IS NULL)";

// What the sale `s` still owes, in cents, as an SQL expression: its total less
// what covers it (the paid amount, what was withheld and what its refunds
// took), never below 0. The one figure of what is owed: the balance every
// screen shows, the receivables list and every payment road read it, and the
// sales unit's payment state is "paid" exactly when it is 0.
std::string sale_owed_cents_sql();

struct SaleTableAndCompany {
  std::optional<std::int64_t> table_id;
  std::int64_t empresa_id = 0;
};
Result<SaleTableAndCompany> sale_table_and_company(Conn& c, std::string_view sale_local_id);

// The warehouse of the table's space; nullopt when the space is not found.
// Rows of company 0 count for every company.
Result<std::optional<std::int64_t>> table_warehouse_id(Conn& c, std::int64_t table_id, std::int64_t empresa_id);

// The RUC of the issuer that emits the sale: the additional RUC it names,
// else the company's own.
Result<std::string> sale_issuer_ruc(Conn& c, std::string_view sale_local_id);

struct AccessKeyAndIssuer {
  std::string access_key;  // empty when none
  std::optional<std::int64_t> rucadicional_id;
};
// Of a live sale.
Result<AccessKeyAndIssuer> sale_access_key_and_issuer(Conn& c, std::string_view sale_local_id);

// The fiscal columns of a live sale, in the order of the statement.
struct SaleFiscalRow {
  std::string local_id;
  std::string date;
  std::optional<std::string> receipt_type;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double discount = 0;
  std::int64_t client_id = 0;
  std::string sri_state;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::string> client_local_id;
  std::optional<std::int64_t> rucadicional_id;
  std::string doc_name;  // empty when none
  std::optional<std::int64_t> warehouse_id;
  std::string invoice_emission_mode;  // 'ruc_selector' when unset
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> establecimiento_code;
  std::optional<std::string> pto_emision_code;
  std::optional<std::string> dir_establecimiento;
  std::string clave_acceso;  // empty when none
};
Result<SaleFiscalRow> load_sale_fiscal_row(Conn& c, std::string_view sale_local_id);

// A return with the fiscal columns of its sale, in the order of the statement.
struct ReturnFiscalRow {
  std::string local_id;
  std::string date;
  std::string doc_mod_kind;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  std::string notes;      // empty when none
  std::string sri_state;  // empty when none
  std::optional<std::int64_t> sri_secuencial;
  std::string ref;  // empty when none
  std::optional<std::string> sale_doc_name;
  std::string sale_date;
  std::int64_t sale_client_id = 0;
  std::optional<std::string> sale_client_local_id;
  std::optional<std::int64_t> sale_rucadicional_id;
  std::string sale_sri_state;  // empty when none
  std::string doc_name;        // empty when none
  std::optional<std::int64_t> sale_warehouse_id;
  std::string sale_invoice_emission_mode;  // 'ruc_selector' when unset
  std::optional<std::int64_t> sale_establecimiento_id;
  std::optional<std::int64_t> sale_ptoemision_id;
  std::optional<std::string> sale_establecimiento_code;
  std::optional<std::string> sale_pto_emision_code;
  std::optional<std::string> sale_dir_establecimiento;
};
Result<ReturnFiscalRow> load_return_fiscal_row(Conn& c, std::string_view return_local_id);

struct ReturnAccessKeyAndEnv {
  std::optional<std::string> access_key;
  std::optional<std::int64_t> emission_env;
};
Result<ReturnAccessKeyAndEnv> return_access_key_and_env(Conn& c, std::string_view return_local_id);

// The return's access key (empty when none) and its sale's additional RUC.
Result<AccessKeyAndIssuer> return_access_key_and_issuer(Conn& c, std::string_view return_local_id);

struct ClientNameAndRef {
  std::string client_name;  // 'CONSUMIDOR FINAL' without a known client
  std::optional<std::string> remote_ref;
};
Result<ClientNameAndRef> sale_client_name_and_ref(Conn& c, std::string_view sale_local_id);

Result<std::string> sale_local_id_by_remote(Conn& c, std::int64_t sale_remote_id, std::int64_t empresa_id);

// An order still open here (a live sale in 'Ordenado' or 'pendiente'), or one
// whose kitchen snapshot under the scope is active.
Result<bool> order_is_open(Conn& c, std::string_view sale_local_id, std::int64_t empresa_id, std::string_view scope,
                           std::int64_t order_remote_id);
Result<bool> order_closure_exists(Conn& c, std::string_view scope, std::int64_t order_remote_id);
Result<std::string> order_closure_payload(Conn& c, std::string_view scope, std::int64_t order_remote_id);
// A sale deleted or no longer an open order.
Result<bool> sale_is_closed_by_remote(Conn& c, std::int64_t sale_remote_id, std::int64_t empresa_id);
// A sale without origin gives a read error.
Result<bool> is_pedidosya_sale(Conn& c, std::int64_t sale_remote_id, std::int64_t empresa_id);

}  // namespace mq::db
