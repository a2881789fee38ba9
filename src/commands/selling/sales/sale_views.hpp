// What the page does with a stored sale: the sales list, the detail, the
// cancellation with its restock, and the sale's cloud and withholding
// contexts. Private to the unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/selling/sales/records.hpp"
#include "commands/selling/sales/sale_rows.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/record.hpp"
#include "core/result.hpp"

namespace mq {
class RequestCtx;
}
namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db

namespace mq::sales {

// ---- the sales list ----

struct SaleListRow : SaleRowHead {
  std::string sri_state;
  std::string sync_status;
  std::optional<std::string> doc_name;
  std::optional<std::string> infofactura;
  std::optional<std::string> created_by;
  bool has_ride = false;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> client_local_id;
  std::optional<std::string> type_return;
  bool has_xml = false;
  bool sri_transmit_uncertain = false;
  std::optional<std::string> clave_acceso;
};
constexpr auto json_record(const SaleListRow*) {
  using R = SaleListRow;
  return json::record_extending_members<R, SaleRowHead>(
      "SaleListRow", json::member<&R::sri_state>(), json::member<&R::sync_status>(), json::member<&R::doc_name>(),
      json::member<&R::infofactura>(), json::member<&R::created_by>(), json::member<&R::has_ride>(),
      json::member<&R::invoice_environment>(), json::member<&R::client_local_id>(), json::member<&R::type_return>(),
      json::member<&R::has_xml>(), json::member<&R::sri_transmit_uncertain>(), json::member<&R::clave_acceso>());
}

struct SalesPage {
  std::vector<SaleListRow> sales;
  std::int64_t total = 0;
  std::int32_t page = 1;
  std::int32_t per_page = 1;
};
constexpr auto json_record(const SalesPage*) { return json::record_of<SalesPage>("SalesPage"); }

// One page request of the list as the page sends it. Texts are compared
// exactly; an unknown sort key sorts by date, an unknown direction descends.
struct SalesPageRequest {
  std::int32_t page = 1;
  std::int32_t per_page = 1;
  std::string search;
  std::string sort_by;
  std::string sort_order;
  std::optional<std::string> date_from;  // company-local days
  std::optional<std::string> date_to;
  std::optional<std::string> payment_status;
  std::optional<std::string> receipt_type;
  std::optional<std::string> user_filter;  // a user id as text
};

// The page of the company's live sales and the count of all that match.
// Without may_see_all only the user's own sales are listed. The caller holds
// the lock and has refreshed the company time zone.
Result<SalesPage> query_sales_page(db::Conn& c, std::int64_t empresa_id, std::int64_t user_id, bool may_see_all,
                                   const SalesPageRequest& request);

// The page statement up to its WHERE clause: the select list and the joins.
std::string sale_list_select_sql();

Result<SalesPage> get_sales(const RequestCtx& ctx, db::Database& db, std::int32_t page, std::int32_t per_page,
                            std::string search, std::string sort_by, std::string sort_order,
                            std::optional<std::string> date_from, std::optional<std::string> date_to,
                            std::optional<std::string> payment_status, std::optional<std::string> receipt_type,
                            std::optional<std::string> user_filter);

// ---- the detail ----

struct SalePaymentCorrections;

// The company's live sale with its lines and payments; "Venta no encontrada"
// when there is none. A payment's correction stays null: get_sale_detail
// fills it through the correction rules.
Result<SaleDetail> load_sale_detail(db::Conn& c, std::string_view sale_local_id, std::int64_t empresa_id);
Result<SaleDetail> get_sale_detail(const RequestCtx& ctx, db::Database& db, SalePaymentCorrections& corrections,
                                   std::string local_id);

// ---- cancellation ----

// Cancels every sale of the list with its restock, all or nothing, inside a
// savepoint of its own: every sale is checked before anything is written,
// and a failure part-way leaves every sale as it was. Answers the count.
Result<std::int64_t> cancel_sale_local(const RequestCtx& ctx, db::Guard& g,
                                       const std::vector<std::string>& sale_local_ids);
Result<std::int64_t> delete_sales(const RequestCtx& ctx, db::Database& db, std::vector<std::string> local_ids);

// The reason of an annulment unchanged when it holds more than white space,
// else none.
std::optional<std::string> annulment_reason_text(const std::optional<std::string>& reason);

// ---- the sale's cloud actions ----

struct SaleCloudContext {
  std::optional<std::int64_t> remote_id;
  bool is_synced = false;
  std::string receipt_type;
  std::string sri_state;
  std::string client_name;
  std::optional<std::string> client_email;
  std::optional<std::string> client_phone;
};
constexpr auto json_record(const SaleCloudContext*) { return json::record_of<SaleCloudContext>("SaleCloudContext"); }

struct SaleRetentionContext {
  std::optional<std::int64_t> remote_id;
  bool is_synced = false;
  std::string document_number;
  std::string date_invoice;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  std::string client_name;
};
constexpr auto json_record(const SaleRetentionContext*) {
  return json::record_of<SaleRetentionContext>("SaleRetentionContext");
}

Result<SaleCloudContext> get_sale_cloud_context(const RequestCtx& ctx, db::Database& db, std::string sale_local_id);
Result<SaleRetentionContext> get_sale_retention_context(const RequestCtx& ctx, db::Database& db,
                                                        std::string sale_local_id);

// The web application's address of a page: the cloud address up to "/api",
// "/" and the path without its leading slashes. Refuses a base that is not
// https (http only to a loopback host) and control characters anywhere;
// each segment of the path is percent-encoded, so the page's text stays a
// path of that address.
Result<std::string> cloud_web_address(std::string_view cloud_base_url, std::string_view path);
Result<void> open_cloud_web(db::Database& db, std::string path);

}  // namespace mq::sales
