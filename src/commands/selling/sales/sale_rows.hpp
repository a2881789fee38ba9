// The rows the sale commands read: a sale's detail, its A4 document, the
// single-row reads of the commands that act on one sale, the restock and lot
// lists, and the tax codes. Each row struct's field table names the columns
// its reader selects. Every reader runs on the caller's locked connection
// and answers the engine's error when the database fails; a single-row read
// answers nullopt when no row matches. Private to the unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/sales/records.hpp"
#include "commands/selling/sales/sale_document_rows.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"
#include "db/queries/row_read.hpp"

namespace mq {
class RequestCtx;
}
namespace mq::db {
class Database;
}

namespace mq::sales {

struct SaleDetailLine {
  std::string product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  double tax_percent = 0;
  double tax_net = 0;
  double discount = 0;
  double total = 0;
};
constexpr auto json_record(const SaleDetailLine*) { return json::record_of<SaleDetailLine>("SaleDetailLine"); }

struct SaleDetail {
  std::string local_id;
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> remote_ref;
  std::string date;
  std::int64_t client_id = 0;
  std::string client_name;
  std::string receipt_type;
  std::string sri_state;
  std::optional<std::string> doc_name;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  double shipping = 0;
  double paid_amount = 0;
  double retention_amount = 0;
  double balance = 0;
  std::string payment_statut;
  std::optional<std::string> notes;
  std::optional<std::string> created_by;
  std::vector<SaleDetailLine> lines;
  std::vector<SaleDetailPayment> payments;
};
constexpr auto json_record(const SaleDetail*) { return json::record_of<SaleDetail>("SaleDetail"); }

// The buyer of a sale, one rule for the list and the detail: the client row
// of the sale's local client id, else the one of its cloud id when that is
// not 0, else "CONSUMIDOR FINAL". A stored client whose cloud id is 0 (one
// not yet in the cloud) is not the buyer of a sale without a client. The
// joins bring in `cl` and `cr` over `sales s`; the name reads them.
inline constexpr std::string_view kSaleBuyerJoins =
    "LEFT JOIN clients_local cl ON (s.client_local_id IS NOT NULL AND cl.local_id = s.client_local_id) "
    "LEFT JOIN clients_local cr ON (s.client_id IS NOT NULL AND s.client_id != 0 AND cr.remote_id = s.client_id) ";
inline constexpr std::string_view kSaleBuyerName = "COALESCE(cl.name, cr.name, 'CONSUMIDOR FINAL')";

// The live sale of the company, with empty lists.
Result<std::optional<SaleDetail>> read_sale_detail_header(db::Conn& c, std::string_view sale_local_id,
                                                          std::int64_t empresa_id);
Result<std::vector<SaleDetailLine>> read_sale_detail_lines(db::Conn& c, std::string_view sale_local_id);

struct SaleA4Header {
  std::string date;
  std::string receipt_type;
  std::string document_ref;
  std::string client_name;
  double sub_total = 0;
  double tax_net = 0;
  double discount = 0;
  double shipping = 0;
  double grand_total = 0;
  double paid_amount = 0;
  std::optional<std::string> notes;
};
constexpr auto json_record(const SaleA4Header*) { return json::record_of<SaleA4Header>("SaleA4Header"); }
Result<std::optional<SaleA4Header>> read_sale_a4_header(db::Conn& c, std::string_view sale_local_id);

// One table row of HTML per line, in line order; the weight format picks
// both the statement and the layout, so they always agree.
Result<std::vector<std::string>> read_sale_a4_rows(db::Conn& c, std::string_view sale_local_id, bool weight_format);

// Three decimals, then one trailing zero dropped: 1.5 gives "1.50".
std::string format_decimal_trim_zero(double value);

// The count of the sales list under its WHERE clause (built by the list from
// fixed fragments, its values bound in order); the client joins come in when
// the list searches by client name.
Result<std::int64_t> read_sales_count(db::Conn& c, std::string_view where_clause, bool with_client_joins,
                                      const std::vector<db::SqlValue>& values);

struct SaleCloudContextRow {
  std::optional<std::int64_t> remote_id;
  std::string receipt_type;
  std::optional<std::string> sri_state;
  std::string sync_status;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
};
constexpr auto json_record(const SaleCloudContextRow*) {
  return json::record_of<SaleCloudContextRow>("SaleCloudContextRow");
}
Result<std::optional<SaleCloudContextRow>> read_sale_cloud_context(db::Conn& c, std::string_view sale_local_id,
                                                                   std::int64_t empresa_id);

struct SaleRetentionContextRow {
  std::optional<std::int64_t> remote_id;
  std::string sync_status;
  std::string date;
  std::optional<std::string> doc_name;
  std::optional<std::string> remote_ref;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  std::optional<std::string> client_name;
};
constexpr auto json_record(const SaleRetentionContextRow*) {
  return json::record_of<SaleRetentionContextRow>("SaleRetentionContextRow");
}
Result<std::optional<SaleRetentionContextRow>> read_sale_retention_context(db::Conn& c,
                                                                           std::string_view sale_local_id);

struct SaleRetentionSourceRow {
  std::optional<std::int64_t> remote_id;
  std::string date;
  std::optional<std::string> doc_name;
  std::optional<std::string> remote_ref;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
};
constexpr auto json_record(const SaleRetentionSourceRow*) {
  return json::record_of<SaleRetentionSourceRow>("SaleRetentionSourceRow");
}
Result<std::optional<SaleRetentionSourceRow>> read_sale_retention_source(db::Conn& c,
                                                                         std::string_view sale_local_id);

struct SaleDeletionGuardRow {
  std::optional<std::string> receipt_type;
  std::optional<std::string> sri_state;
  std::optional<std::string> clave_acceso;
  std::optional<std::int64_t> sri_secuencial;
  std::optional<std::int64_t> sri_secuencial_reserved;
  std::optional<std::int64_t> sri_transmit_uncertain;
};
constexpr auto json_record(const SaleDeletionGuardRow*) {
  return json::record_of<SaleDeletionGuardRow>("SaleDeletionGuardRow");
}
Result<std::optional<SaleDeletionGuardRow>> read_sale_deletion_guard(db::Conn& c, std::string_view sale_local_id,
                                                                     std::int64_t empresa_id);

struct SaleToCancelRow {
  std::string sync_status;
  std::optional<std::int64_t> remote_id;
  std::optional<std::string> sri_state;
  std::int64_t warehouse_id = 0;
  std::optional<std::string> work_order_local_id;
  std::optional<std::string> quotation_local_id;
  std::optional<std::int64_t> sri_secuencial;
};
constexpr auto json_record(const SaleToCancelRow*) { return json::record_of<SaleToCancelRow>("SaleToCancelRow"); }
Result<std::optional<SaleToCancelRow>> read_sale_to_cancel(db::Conn& c, std::string_view sale_local_id);

// One line to put back in stock when a sale is cancelled: the quantity is in
// the line's sale unit, which the restock converts; what the sale took from
// the warehouse stock is the text of a list of `StockTake`, NULL on lines
// stored before it was kept.
struct RestockLine {
  std::optional<std::int64_t> product_id;
  double quantity = 0;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<std::string> stock_taken_json;
};
constexpr auto json_record(const RestockLine*) { return json::record_of<RestockLine>("RestockLine"); }
Result<std::vector<RestockLine>> read_restock_lines(db::Conn& c, std::string_view sale_local_id);

// A cancelled line's product as the restock reads it: its lot flag and type
// (0 and "" when NULL); none for an unknown product.
struct RestockLotFlag {
  std::int32_t sin_lote = 0;
  std::string type_product;
};
constexpr auto json_record(const RestockLotFlag*) { return json::record_of<RestockLotFlag>("RestockLotFlag"); }
Result<std::optional<RestockLotFlag>> read_restock_lot_flag(db::Conn& c, std::int64_t product_id);

struct LotOnHand {
  std::string local_id;
  double qty = 0;
};
constexpr auto json_record(const LotOnHand*) { return json::record_of<LotOnHand>("LotOnHand"); }
// The product's lots with stock, in the order to draw from: first to expire
// when the company sells by expiry, else in the order they were stored.
Result<std::vector<LotOnHand>> read_lots_to_draw(db::Conn& c, std::int64_t product_id, bool by_expiry);

struct TaxCode {
  std::int64_t id = 0;
  std::string code;
  double percentage = 0;
  std::string type;
  std::string name;
};
constexpr auto json_record(const TaxCode*) { return json::record_of<TaxCode>("TaxCode"); }
// The withholding tax codes by type then code (a NULL type first), NULL
// types and names as ""; unreadable rows left out.
Result<std::vector<TaxCode>> read_tax_codes(db::Conn& c);
Result<std::vector<TaxCode>> get_tax_codes(const RequestCtx& ctx, db::Database& db);

}  // namespace mq::sales
