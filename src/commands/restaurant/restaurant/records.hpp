// The restaurant unit's records: the order screen's requests, read in the
// keyed or the array form. Optional members must fill their place in the
// array form; members with a default may be left off its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/selling/sales/records.hpp"  // PaymentItem
#include "core/json/json.hpp"
#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::restaurant {

// One dish as the order screen composed it.
struct RestaurantDetailItem {
  bool has_combo_groups = false;
  std::vector<json::Json> variantSelections;  // the combo's chosen options, stored as given
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;  // none or blank: the catalogue's name
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  std::optional<double> unit_price_for_backend;
  double tax_percent = 0;
  std::string tax_method;
  double discount = 0;
  std::string discount_method;
  money::Money total_price;  // with VAT
  std::optional<std::string> nota_res;
  std::optional<money::Money> tax_net;   // none: derived from total_price
  std::optional<money::Money> subtotal;  // none: derived from total_price
  std::optional<money::Money> discount_net;
  std::optional<double> discount_distributed;
  std::optional<double> individual_discount_on_subtotal;
  std::optional<std::string> promotion_local_id;
  std::optional<std::string> promotion_name;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<double> unit_cost;
};
constexpr auto json_record(const RestaurantDetailItem*) {
  using json::field;
  using json::Presence;
  using R = RestaurantDetailItem;
  return json::record_fields<R>(
      "RestaurantDetailItem", field("has_combo_groups", &R::has_combo_groups, Presence::Defaulted),
      field("variantSelections", &R::variantSelections, Presence::Defaulted), field("product_id", &R::product_id),
      field("product_name", &R::product_name, Presence::Optional),
      field("product_code", &R::product_code, Presence::Optional), field("quantity", &R::quantity),
      field("unit_price", &R::unit_price),
      field("unit_price_for_backend", &R::unit_price_for_backend, Presence::OptionalDefaulted),
      field("tax_percent", &R::tax_percent), field("tax_method", &R::tax_method), field("discount", &R::discount),
      field("discount_method", &R::discount_method), field("total_price", &R::total_price),
      field("nota_res", &R::nota_res, Presence::Optional),
      field("tax_net", &R::tax_net, Presence::OptionalDefaulted),
      field("subtotal", &R::subtotal, Presence::OptionalDefaulted),
      field("discount_net", &R::discount_net, Presence::OptionalDefaulted),
      field("discount_distributed", &R::discount_distributed, Presence::OptionalDefaulted),
      field("individual_discount_on_subtotal", &R::individual_discount_on_subtotal, Presence::OptionalDefaulted),
      field("promotion_local_id", &R::promotion_local_id, Presence::OptionalDefaulted),
      field("promotion_name", &R::promotion_name, Presence::OptionalDefaulted),
      field("sale_unit_id", &R::sale_unit_id, Presence::OptionalDefaulted),
      field("unit_cost", &R::unit_cost, Presence::OptionalDefaulted));
}

// A new open order with its dishes. Only a link to its source order makes
// it one account of a split bill; is_split_sale and the note are read but
// decide nothing.
struct RestaurantOrderRequest {
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string type_order;  // "mesa", "llevar", "delivery"
  std::optional<std::int64_t> delivery_platform_id;
  std::optional<std::int64_t> table_id;
  std::string receipt_type;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  double tax_rate = 0;
  money::Money discount;
  std::optional<money::Money> shipping;
  std::optional<std::string> notes;
  std::vector<RestaurantDetailItem> details;
  std::optional<std::string> order_time;
  std::optional<std::string> restaurant_payment_flow;  // none: "postpaid"
  std::optional<bool> mostrar_ordenes_prepago;
  std::optional<std::int64_t> split_from_remote_id;
  std::optional<std::string> split_from_sale_local_id;
  std::optional<bool> is_split_sale;
};
constexpr auto json_record(const RestaurantOrderRequest*) {
  using json::field;
  using json::Presence;
  using R = RestaurantOrderRequest;
  return json::record_fields<R>(
      "RestaurantOrderRequest", field("warehouse_id", &R::warehouse_id), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id, Presence::Optional), field("type_order", &R::type_order),
      field("delivery_platform_id", &R::delivery_platform_id, Presence::OptionalDefaulted),
      field("table_id", &R::table_id, Presence::Optional), field("receipt_type", &R::receipt_type),
      field("sub_total", &R::sub_total), field("tax_net", &R::tax_net), field("grand_total", &R::grand_total),
      field("tax_rate", &R::tax_rate), field("discount", &R::discount),
      field("shipping", &R::shipping, Presence::OptionalDefaulted), field("notes", &R::notes, Presence::Optional),
      field("details", &R::details), field("order_time", &R::order_time, Presence::Optional),
      field("restaurant_payment_flow", &R::restaurant_payment_flow, Presence::OptionalDefaulted),
      field("mostrar_ordenes_prepago", &R::mostrar_ordenes_prepago, Presence::OptionalDefaulted),
      field("split_from_remote_id", &R::split_from_remote_id, Presence::OptionalDefaulted),
      field("split_from_sale_local_id", &R::split_from_sale_local_id, Presence::OptionalDefaulted),
      field("is_split_sale", &R::is_split_sale, Presence::OptionalDefaulted));
}

// A change to an open order's lines; each list may be empty. Lines are
// named by their detail id.
struct UpdateOrderLinesRequest {
  std::vector<std::pair<std::string, RestaurantDetailItem>> line_edits;
  std::optional<money::Money> discount;
  std::optional<money::Money> shipping;
  std::vector<std::pair<std::string, RestaurantDetailItem>> combo_edits;
  std::string sale_local_id;
  std::vector<std::string> removed_detail_ids;
  std::vector<std::pair<std::string, double>> keep_quantities;  // 0 or less removes the line
  std::vector<RestaurantDetailItem> new_details;
};
constexpr auto json_record(const UpdateOrderLinesRequest*) {
  using json::field;
  using json::Presence;
  using R = UpdateOrderLinesRequest;
  return json::record_fields<R>(
      "UpdateOrderLinesRequest", field("line_edits", &R::line_edits, Presence::Defaulted),
      field("discount", &R::discount, Presence::OptionalDefaulted),
      field("shipping", &R::shipping, Presence::OptionalDefaulted),
      field("combo_edits", &R::combo_edits, Presence::Defaulted), field("sale_local_id", &R::sale_local_id),
      field("removed_detail_ids", &R::removed_detail_ids, Presence::Defaulted),
      field("keep_quantities", &R::keep_quantities, Presence::Defaulted),
      field("new_details", &R::new_details, Presence::Defaulted));
}

// New dishes for an open order. The amounts are read but not used: the
// order's totals come from its stored lines.
struct AppendOrderRequest {
  std::string sale_local_id;
  money::Money sub_total;
  money::Money tax_net;
  money::Money grand_total;
  money::Money discount;
  std::optional<money::Money> shipping;
  std::vector<RestaurantDetailItem> new_details;
};
constexpr auto json_record(const AppendOrderRequest*) {
  using json::field;
  using json::Presence;
  using R = AppendOrderRequest;
  return json::record_fields<R>("AppendOrderRequest", field("sale_local_id", &R::sale_local_id),
                                field("sub_total", &R::sub_total), field("tax_net", &R::tax_net),
                                field("grand_total", &R::grand_total), field("discount", &R::discount),
                                field("shipping", &R::shipping, Presence::OptionalDefaulted),
                                field("new_details", &R::new_details));
}

// After one account of a split bill is paid: the lines it took whole and
// what the others keep (0 or less removes the line).
struct ReduceOrderAfterSplitRequest {
  std::string sale_local_id;
  std::vector<std::string> removed_detail_ids;
  std::vector<std::pair<std::string, double>> keep_quantities;
};
constexpr auto json_record(const ReduceOrderAfterSplitRequest*) {
  using json::field;
  using json::Presence;
  using R = ReduceOrderAfterSplitRequest;
  return json::record_fields<R>("ReduceOrderAfterSplitRequest", field("sale_local_id", &R::sale_local_id),
                                field("removed_detail_ids", &R::removed_detail_ids),
                                field("keep_quantities", &R::keep_quantities, Presence::Defaulted));
}

// The credit terms of an order paid on credit; {} and [] leave all four none.
struct CreditPayload {
  std::optional<std::string> credit_type;
  std::optional<std::string> due_date;
  std::optional<std::int64_t> installments;
  std::optional<std::string> installment_period;
};
constexpr auto json_record(const CreditPayload*) {
  using json::field;
  using json::Presence;
  using R = CreditPayload;
  return json::record_fields<R>("CreditPayload", field("credit_type", &R::credit_type, Presence::OptionalDefaulted),
                                field("due_date", &R::due_date, Presence::OptionalDefaulted),
                                field("installments", &R::installments, Presence::OptionalDefaulted),
                                field("installment_period", &R::installment_period, Presence::OptionalDefaulted));
}

// Paying an open order. The total the screen showed, when given, must
// still be the stored one.
struct PayRestaurantOrderRequest {
  std::optional<money::Money> expected_grand_total;
  std::string sale_local_id;
  std::vector<sales::PaymentItem> payments;
  std::string device_id;  // blank: this desktop's own
  std::optional<std::string> receipt_type;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::int64_t> client_id;
  std::optional<std::string> client_local_id;
  std::optional<CreditPayload> credit;
};
constexpr auto json_record(const PayRestaurantOrderRequest*) {
  using json::field;
  using json::Presence;
  using R = PayRestaurantOrderRequest;
  return json::record_fields<R>(
      "PayRestaurantOrderRequest", field("expected_grand_total", &R::expected_grand_total, Presence::OptionalDefaulted),
      field("sale_local_id", &R::sale_local_id), field("payments", &R::payments), field("device_id", &R::device_id),
      field("receipt_type", &R::receipt_type, Presence::OptionalDefaulted),
      field("rucadicional_id", &R::rucadicional_id, Presence::OptionalDefaulted),
      field("client_id", &R::client_id, Presence::OptionalDefaulted),
      field("client_local_id", &R::client_local_id, Presence::OptionalDefaulted),
      field("credit", &R::credit, Presence::OptionalDefaulted));
}

// One account of a split bill, checked before any account is paid.
struct SplitPreflightAccount {
  std::string account_name;  // prefixes every refusal of the account
  std::optional<std::string> sale_local_id;
  std::int64_t warehouse_id = 0;
  money::Money grand_total;
  std::string receipt_type;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::string> client_local_id;
  std::vector<sales::PaymentItem> payments;
};
constexpr auto json_record(const SplitPreflightAccount*) {
  using json::field;
  using json::Presence;
  using R = SplitPreflightAccount;
  return json::record_fields<R>(
      "SplitPreflightAccount", field("account_name", &R::account_name),
      field("sale_local_id", &R::sale_local_id, Presence::OptionalDefaulted), field("warehouse_id", &R::warehouse_id),
      field("grand_total", &R::grand_total), field("receipt_type", &R::receipt_type),
      field("rucadicional_id", &R::rucadicional_id, Presence::Optional),
      field("client_local_id", &R::client_local_id, Presence::Optional), field("payments", &R::payments));
}

struct ToggleKitchenRequest {
  std::string detail_local_id;
  bool completed = false;
};
constexpr auto json_record(const ToggleKitchenRequest*) {
  using json::field;
  using R = ToggleKitchenRequest;
  return json::record_fields<R>("ToggleKitchenRequest", field("detail_local_id", &R::detail_local_id),
                                field("completed", &R::completed));
}

// A user's order-taking rights as the cloud sends them; every key may be
// left out, none may be null.
struct OrdersContext {
  std::string mode;
  bool can_view_orders = false;
  bool can_take_orders = false;
  bool is_order_taker = false;
  bool can_checkout_orders = false;
  std::string order_scope;
};
constexpr auto json_record(const OrdersContext*) {
  using json::field;
  using json::Presence;
  using R = OrdersContext;
  return json::record_fields<R>(
      "OrdersContext", field("mode", &R::mode, Presence::Defaulted),
      field("can_view_orders", &R::can_view_orders, Presence::Defaulted),
      field("can_take_orders", &R::can_take_orders, Presence::Defaulted),
      field("is_order_taker", &R::is_order_taker, Presence::Defaulted),
      field("can_checkout_orders", &R::can_checkout_orders, Presence::Defaulted),
      field("order_scope", &R::order_scope, Presence::Defaulted));
}

// ---- answers ----

struct KitchenProgress {
  std::string sale_local_id;
  std::int32_t total = 0;
  std::int32_t completed = 0;
  std::int32_t pending = 0;
  double percentage = 0;
  bool is_complete = false;
};
constexpr auto json_record(const KitchenProgress*) {
  using json::field;
  using R = KitchenProgress;
  return json::record_fields<R>("KitchenProgress", field("sale_local_id", &R::sale_local_id),
                                field("total", &R::total), field("completed", &R::completed),
                                field("pending", &R::pending), field("percentage", &R::percentage),
                                field("is_complete", &R::is_complete));
}

// The kitchen notices are free-form objects (keys in byte order).
struct OrderLinesUpdateResult {
  std::vector<std::string> new_detail_ids;
  money::Money grand_total;  // the lines' sum plus the order's shipping
  std::int64_t lineas_restantes = 0;
  std::vector<json::Json> removed_lines;
  std::vector<json::Json> decreased_lines;
  std::vector<json::Json> increased_lines;
};
constexpr auto json_record(const OrderLinesUpdateResult*) {
  using json::field;
  using R = OrderLinesUpdateResult;
  return json::record_fields<R>(
      "OrderLinesUpdateResult", field("new_detail_ids", &R::new_detail_ids), field("grand_total", &R::grand_total),
      field("lineas_restantes", &R::lineas_restantes), field("removed_lines", &R::removed_lines),
      field("decreased_lines", &R::decreased_lines), field("increased_lines", &R::increased_lines));
}

// One line of a loaded order, as the order screen takes it back up.
struct RestaurantOrderLineInfo {
  double discount_net = 0;
  double discount_distributed = 0;
  double individual_discount_on_subtotal = 0;
  bool has_combo_groups = false;
  std::optional<std::int64_t> remote_id;
  std::optional<std::int64_t> parent_remote_id;
  std::vector<json::Json> variantSelections;  // left out when empty
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  double tax_percent = 0;
  std::string tax_method;
  std::optional<std::int64_t> tax_id;
  double discount = 0;
  std::string discount_method;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<std::string> type_product;
  std::optional<std::string> nota_res;
  bool completed_res = false;
  double total_price = 0;
};
constexpr auto json_record(const RestaurantOrderLineInfo*) {
  using json::field;
  using R = RestaurantOrderLineInfo;
  return json::record_fields<R>(
      "RestaurantOrderLineInfo", field("discount_net", &R::discount_net),
      field("discount_distributed", &R::discount_distributed),
      field("individual_discount_on_subtotal", &R::individual_discount_on_subtotal),
      field("has_combo_groups", &R::has_combo_groups), field("remote_id", &R::remote_id),
      field("parent_remote_id", &R::parent_remote_id),
      field("variantSelections", &R::variantSelections).left_out_when_empty(), field("local_id", &R::local_id),
      field("product_id", &R::product_id), field("product_name", &R::product_name),
      field("product_code", &R::product_code), field("quantity", &R::quantity), field("unit_price", &R::unit_price),
      field("tax_percent", &R::tax_percent), field("tax_method", &R::tax_method), field("tax_id", &R::tax_id),
      field("discount", &R::discount), field("discount_method", &R::discount_method),
      field("sale_unit_id", &R::sale_unit_id), field("type_product", &R::type_product),
      field("nota_res", &R::nota_res), field("completed_res", &R::completed_res),
      field("total_price", &R::total_price));
}

struct RestaurantOrderInfo {
  bool cloud_created = false;
  std::optional<std::string> customer_note;
  std::string sale_local_id;
  std::optional<std::string> origin;
  std::optional<std::int64_t> remote_id;
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::optional<std::int64_t> table_id;
  std::optional<std::string> type_order;
  std::optional<std::int64_t> delivery_platform_id;
  std::string receipt_type;
  std::optional<std::string> notes;
  double discount = 0;
  double shipping = 0;
  std::optional<std::string> restaurant_payment_flow;
  std::string payment_statut;
  double grand_total = 0;
  std::vector<RestaurantOrderLineInfo> details;
};
constexpr auto json_record(const RestaurantOrderInfo*) {
  using json::field;
  using R = RestaurantOrderInfo;
  return json::record_fields<R>(
      "RestaurantOrderInfo", field("cloud_created", &R::cloud_created), field("customer_note", &R::customer_note),
      field("sale_local_id", &R::sale_local_id), field("origin", &R::origin), field("remote_id", &R::remote_id),
      field("warehouse_id", &R::warehouse_id), field("client_id", &R::client_id), field("table_id", &R::table_id),
      field("type_order", &R::type_order), field("delivery_platform_id", &R::delivery_platform_id),
      field("receipt_type", &R::receipt_type), field("notes", &R::notes), field("discount", &R::discount),
      field("shipping", &R::shipping), field("restaurant_payment_flow", &R::restaurant_payment_flow),
      field("payment_statut", &R::payment_statut), field("grand_total", &R::grand_total),
      field("details", &R::details));
}

// One line of an order card.
struct ActiveOrderLine {
  std::string local_id;
  std::string product_name;
  double quantity = 0;
  std::optional<std::string> nota_res;
  bool completed_res = false;
  std::optional<std::string> modifier_product;
  std::optional<std::int64_t> logical_printer_id;
  std::optional<std::string> logical_printer_name;
};
constexpr auto json_record(const ActiveOrderLine*) {
  using json::field;
  using R = ActiveOrderLine;
  return json::record_fields<R>(
      "ActiveOrderLine", field("local_id", &R::local_id), field("product_name", &R::product_name),
      field("quantity", &R::quantity), field("nota_res", &R::nota_res), field("completed_res", &R::completed_res),
      field("modifier_product", &R::modifier_product), field("logical_printer_id", &R::logical_printer_id),
      field("logical_printer_name", &R::logical_printer_name));
}

// An order card of the open-order and kitchen lists.
struct ActiveOrder {
  std::string sale_local_id;
  std::optional<std::string> remote_ref;
  std::optional<std::string> table_name;
  std::optional<std::string> space_name;
  std::optional<std::string> type_order;
  std::string client_name;
  double grand_total = 0;
  std::optional<std::string> restaurant_payment_flow;
  std::optional<std::string> kitchen_status;
  bool is_cooking = false;
  std::optional<std::string> order_time;
  std::string created_at;
  std::vector<ActiveOrderLine> details;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::optional<std::string> origin;
  std::optional<std::int64_t> remote_id;
  json::Json platform_order;  // always null here
  std::optional<std::int64_t> warehouse_id;
};
constexpr auto json_record(const ActiveOrder*) {
  using json::field;
  using R = ActiveOrder;
  return json::record_fields<R>(
      "ActiveOrder", field("sale_local_id", &R::sale_local_id), field("remote_ref", &R::remote_ref),
      field("table_name", &R::table_name), field("space_name", &R::space_name), field("type_order", &R::type_order),
      field("client_name", &R::client_name), field("grand_total", &R::grand_total),
      field("restaurant_payment_flow", &R::restaurant_payment_flow), field("kitchen_status", &R::kitchen_status),
      field("is_cooking", &R::is_cooking), field("order_time", &R::order_time), field("created_at", &R::created_at),
      field("details", &R::details), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id), field("origin", &R::origin), field("remote_id", &R::remote_id),
      field("platform_order", &R::platform_order), field("warehouse_id", &R::warehouse_id));
}



// After a split account is paid: what is left of the source order.
struct SplitReductionResult {
  bool cancelled = false;  // no line was left: the order was cancelled
  money::Money grand_total;
  std::int64_t lineas_restantes = 0;
};
constexpr auto json_record(const SplitReductionResult*) {
  using json::field;
  using R = SplitReductionResult;
  return json::record_fields<R>("SplitReductionResult", field("cancelled", &R::cancelled),
                                field("grand_total", &R::grand_total),
                                field("lineas_restantes", &R::lineas_restantes));
}

// A kitchen area: where the kitchen lines of its products print.
struct LogicalPrinterInfo {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> color;
};
constexpr auto json_record(const LogicalPrinterInfo*) {
  using json::field;
  using R = LogicalPrinterInfo;
  return json::record_fields<R>("LogicalPrinterInfo", field("remote_id", &R::remote_id), field("name", &R::name),
                                field("color", &R::color));
}

// A delivery platform; the built-ins carry their key.
struct DeliveryPlatformInfo {
  std::int64_t remote_id = 0;
  std::optional<std::string> platform_key;
  std::string name;
  std::optional<std::string> logo_path;
  double commission_percentage = 0;
  bool is_active = false;
};
constexpr auto json_record(const DeliveryPlatformInfo*) {
  using json::field;
  using R = DeliveryPlatformInfo;
  return json::record_fields<R>("DeliveryPlatformInfo", field("remote_id", &R::remote_id),
                                field("platform_key", &R::platform_key), field("name", &R::name),
                                field("logo_path", &R::logo_path),
                                field("commission_percentage", &R::commission_percentage),
                                field("is_active", &R::is_active));
}

struct SpaceInfo {
  std::int64_t remote_id = 0;
  std::int64_t empresa_id = 0;
  std::string name;
  std::int64_t warehouse_id = 0;
};
constexpr auto json_record(const SpaceInfo*) {
  using json::field;
  using R = SpaceInfo;
  return json::record_fields<R>("SpaceInfo", field("remote_id", &R::remote_id), field("empresa_id", &R::empresa_id),
                                field("name", &R::name), field("warehouse_id", &R::warehouse_id));
}

// A table with its occupancy, worked out from its orders when answered.
struct TableInfo {
  std::int64_t remote_id = 0;
  std::int64_t empresa_id = 0;
  std::string name;
  std::optional<std::string> code;
  std::int64_t space_id = 0;
  std::int32_t capacity = 1;
  bool capacity_enabled = false;
  std::int32_t active_orders_count = 0;
  std::int32_t available_slots = 0;
  bool is_full = false;
  bool is_partially_occupied = false;
  std::optional<std::string> occupancy_label;
};
constexpr auto json_record(const TableInfo*) {
  using json::field;
  using R = TableInfo;
  return json::record_fields<R>(
      "TableInfo", field("remote_id", &R::remote_id), field("empresa_id", &R::empresa_id), field("name", &R::name),
      field("code", &R::code), field("space_id", &R::space_id), field("capacity", &R::capacity),
      field("capacity_enabled", &R::capacity_enabled), field("active_orders_count", &R::active_orders_count),
      field("available_slots", &R::available_slots), field("is_full", &R::is_full),
      field("is_partially_occupied", &R::is_partially_occupied), field("occupancy_label", &R::occupancy_label));
}

struct SpaceWithTables {
  SpaceInfo space;
  std::vector<TableInfo> tables;
};
constexpr auto json_record(const SpaceWithTables*) {
  using json::field;
  using R = SpaceWithTables;
  return json::record_fields<R>("SpaceWithTables", field("space", &R::space), field("tables", &R::tables));
}

// The credit a paid order leaves on its sale: member `credit` of the payment
// payload, null when the order is paid in full.
struct CreditTerms {
  std::optional<std::string> credit_type;
  std::optional<std::string> due_date;
  std::optional<std::int64_t> installments;
  std::optional<std::string> installment_period;
};
constexpr auto json_record(const CreditTerms*) {
  using json::field;
  using R = CreditTerms;
  return json::record_fields<R>("CreditTerms", field("credit_type", &R::credit_type),
                                field("due_date", &R::due_date), field("installments", &R::installments),
                                field("installment_period", &R::installment_period));
}

}  // namespace mq::restaurant
