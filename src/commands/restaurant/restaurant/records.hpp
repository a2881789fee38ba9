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
  using R = RestaurantDetailItem;
  return json::record_of<R>("RestaurantDetailItem", json::member<&R::has_combo_groups>(json::Presence::Defaulted),
                            json::member<&R::variantSelections>(json::Presence::Defaulted),
                            json::member<&R::product_name>(json::Presence::Optional),
                            json::member<&R::product_code>(json::Presence::Optional),
                            json::member<&R::unit_price_for_backend>(json::Presence::OptionalDefaulted),
                            json::member<&R::nota_res>(json::Presence::Optional),
                            json::member<&R::tax_net>(json::Presence::OptionalDefaulted),
                            json::member<&R::subtotal>(json::Presence::OptionalDefaulted),
                            json::member<&R::discount_net>(json::Presence::OptionalDefaulted),
                            json::member<&R::discount_distributed>(json::Presence::OptionalDefaulted),
                            json::member<&R::individual_discount_on_subtotal>(json::Presence::OptionalDefaulted),
                            json::member<&R::promotion_local_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::promotion_name>(json::Presence::OptionalDefaulted),
                            json::member<&R::sale_unit_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::unit_cost>(json::Presence::OptionalDefaulted));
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
  using R = RestaurantOrderRequest;
  return json::record_of<R>("RestaurantOrderRequest", json::member<&R::client_local_id>(json::Presence::Optional),
                            json::member<&R::delivery_platform_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::table_id>(json::Presence::Optional),
                            json::member<&R::shipping>(json::Presence::OptionalDefaulted),
                            json::member<&R::notes>(json::Presence::Optional),
                            json::member<&R::order_time>(json::Presence::Optional),
                            json::member<&R::restaurant_payment_flow>(json::Presence::OptionalDefaulted),
                            json::member<&R::mostrar_ordenes_prepago>(json::Presence::OptionalDefaulted),
                            json::member<&R::split_from_remote_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::split_from_sale_local_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::is_split_sale>(json::Presence::OptionalDefaulted));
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
  using R = UpdateOrderLinesRequest;
  return json::record_of<R>("UpdateOrderLinesRequest", json::member<&R::line_edits>(json::Presence::Defaulted),
                            json::member<&R::discount>(json::Presence::OptionalDefaulted),
                            json::member<&R::shipping>(json::Presence::OptionalDefaulted),
                            json::member<&R::combo_edits>(json::Presence::Defaulted),
                            json::member<&R::removed_detail_ids>(json::Presence::Defaulted),
                            json::member<&R::keep_quantities>(json::Presence::Defaulted),
                            json::member<&R::new_details>(json::Presence::Defaulted));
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
  using R = AppendOrderRequest;
  return json::record_of<R>("AppendOrderRequest", json::member<&R::shipping>(json::Presence::OptionalDefaulted));
}

// After one account of a split bill is paid: the lines it took whole and
// what the others keep (0 or less removes the line).
struct ReduceOrderAfterSplitRequest {
  std::string sale_local_id;
  std::vector<std::string> removed_detail_ids;
  std::vector<std::pair<std::string, double>> keep_quantities;
};
constexpr auto json_record(const ReduceOrderAfterSplitRequest*) {
  using R = ReduceOrderAfterSplitRequest;
  return json::record_of<R>("ReduceOrderAfterSplitRequest",
                            json::member<&R::keep_quantities>(json::Presence::Defaulted));
}

// The credit terms of an order paid on credit; {} and [] leave all four none.
struct CreditPayload {
  std::optional<std::string> credit_type;
  std::optional<std::string> due_date;
  std::optional<std::int64_t> installments;
  std::optional<std::string> installment_period;
};
constexpr auto json_record(const CreditPayload*) {
  using R = CreditPayload;
  return json::record_of<R>("CreditPayload", json::member<&R::credit_type>(json::Presence::OptionalDefaulted),
                            json::member<&R::due_date>(json::Presence::OptionalDefaulted),
                            json::member<&R::installments>(json::Presence::OptionalDefaulted),
                            json::member<&R::installment_period>(json::Presence::OptionalDefaulted));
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
  using R = PayRestaurantOrderRequest;
  return json::record_of<R>("PayRestaurantOrderRequest",
                            json::member<&R::expected_grand_total>(json::Presence::OptionalDefaulted),
                            json::member<&R::receipt_type>(json::Presence::OptionalDefaulted),
                            json::member<&R::rucadicional_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::client_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::client_local_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::credit>(json::Presence::OptionalDefaulted));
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
  using R = SplitPreflightAccount;
  return json::record_of<R>("SplitPreflightAccount", json::member<&R::sale_local_id>(json::Presence::OptionalDefaulted),
                            json::member<&R::rucadicional_id>(json::Presence::Optional),
                            json::member<&R::client_local_id>(json::Presence::Optional));
}

struct ToggleKitchenRequest {
  std::string detail_local_id;
  bool completed = false;
};
constexpr auto json_record(const ToggleKitchenRequest*) {
  return json::record_of<ToggleKitchenRequest>("ToggleKitchenRequest");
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
  using R = OrdersContext;
  return json::record_of<R>("OrdersContext", json::member<&R::mode>(json::Presence::Defaulted),
                            json::member<&R::can_view_orders>(json::Presence::Defaulted),
                            json::member<&R::can_take_orders>(json::Presence::Defaulted),
                            json::member<&R::is_order_taker>(json::Presence::Defaulted),
                            json::member<&R::can_checkout_orders>(json::Presence::Defaulted),
                            json::member<&R::order_scope>(json::Presence::Defaulted));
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
constexpr auto json_record(const KitchenProgress*) { return json::record_of<KitchenProgress>("KitchenProgress"); }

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
  return json::record_of<OrderLinesUpdateResult>("OrderLinesUpdateResult");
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
  using R = RestaurantOrderLineInfo;
  return json::record_of<R>("RestaurantOrderLineInfo", json::member<&R::variantSelections>().left_out_when_empty());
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
  return json::record_of<RestaurantOrderInfo>("RestaurantOrderInfo");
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
constexpr auto json_record(const ActiveOrderLine*) { return json::record_of<ActiveOrderLine>("ActiveOrderLine"); }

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
constexpr auto json_record(const ActiveOrder*) { return json::record_of<ActiveOrder>("ActiveOrder"); }



// After a split account is paid: what is left of the source order.
struct SplitReductionResult {
  bool cancelled = false;  // no line was left: the order was cancelled
  money::Money grand_total;
  std::int64_t lineas_restantes = 0;
};
constexpr auto json_record(const SplitReductionResult*) {
  return json::record_of<SplitReductionResult>("SplitReductionResult");
}

// A kitchen area: where the kitchen lines of its products print.
struct LogicalPrinterInfo {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> color;
};
constexpr auto json_record(const LogicalPrinterInfo*) {
  return json::record_of<LogicalPrinterInfo>("LogicalPrinterInfo");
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
  return json::record_of<DeliveryPlatformInfo>("DeliveryPlatformInfo");
}

struct SpaceInfo {
  std::int64_t remote_id = 0;
  std::int64_t empresa_id = 0;
  std::string name;
  std::int64_t warehouse_id = 0;
};
constexpr auto json_record(const SpaceInfo*) { return json::record_of<SpaceInfo>("SpaceInfo"); }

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
constexpr auto json_record(const TableInfo*) { return json::record_of<TableInfo>("TableInfo"); }

struct SpaceWithTables {
  SpaceInfo space;
  std::vector<TableInfo> tables;
};
constexpr auto json_record(const SpaceWithTables*) { return json::record_of<SpaceWithTables>("SpaceWithTables"); }

// The credit a paid order leaves on its sale: member `credit` of the payment
// payload, null when the order is paid in full.
struct CreditTerms {
  std::optional<std::string> credit_type;
  std::optional<std::string> due_date;
  std::optional<std::int64_t> installments;
  std::optional<std::string> installment_period;
};
constexpr auto json_record(const CreditTerms*) { return json::record_of<CreditTerms>("CreditTerms"); }

}  // namespace mq::restaurant
