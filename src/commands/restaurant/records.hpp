// The restaurant unit's records: the order screen's requests, read in the
// keyed or the array form. Optional members must fill their place in the
// array form; members with a default may be left off its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::restaurant {

// One dish as the order screen composed it.
struct RestaurantDetailItem {
  bool has_combo_groups = false;
  std::vector<json::Json> variantSelections;  // the combo's chosen options, stored as given
  // The zero initialisers here only give a fresh record a definite value. Whether a request may
  // leave a member out is decided by its Presence in json_record.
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
  double total_price = 0;  // with VAT
  std::optional<std::string> nota_res;
  // Being optional keeps a stated 0 apart from a figure that was not sent; a plain double would
  // merge the two.
  std::optional<double> tax_net;   // none: derived from total_price
  std::optional<double> subtotal;  // none: derived from total_price
  std::optional<double> discount_net;
  std::optional<double> discount_distributed;
  std::optional<double> individual_discount_on_subtotal;
  std::optional<std::string> promotion_local_id;
  std::optional<std::string> promotion_name;
  std::optional<std::int64_t> sale_unit_id;
  std::optional<double> unit_cost;
};
// The pointer only selects the overload by type and is never read, so no instance is needed.
constexpr auto json_record(const RestaurantDetailItem*) {
  using json::field;
  using json::Presence;
  using R = RestaurantDetailItem;
  // The order of this list is the order of the array form, so a member inserted in the middle
  // shifts those after it. The array has 23 places, of which the last 9, from tax_net on, may be
  // left off: 14 is the shortest. The defaults of earlier members, such as has_combo_groups in the
  // first place, help only the keyed form, because required members follow them.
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

// A new open order with its dishes. The note "Cuenta dividida", a source
// order or is_split_sale make it one account of a split bill.
struct RestaurantOrderRequest {
  std::int64_t warehouse_id = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string type_order;  // "mesa", "llevar", "delivery"
  std::optional<std::int64_t> delivery_platform_id;
  std::optional<std::int64_t> table_id;
  std::string receipt_type;
  double sub_total = 0;
  double tax_net = 0;
  double grand_total = 0;
  double tax_rate = 0;
  double discount = 0;
  std::optional<double> shipping;
  std::optional<std::string> notes;
  // The list itself must be sent, but nothing in this record refuses an empty one; that check
  // belongs to whoever takes the order.
  std::vector<RestaurantDetailItem> details;
  std::optional<std::string> order_time;
  std::optional<std::string> restaurant_payment_flow;  // none: "postpaid"
  // Three states: true, false and not sent. Code that reads it must decide what the missing one
  // means before using the value.
  std::optional<bool> mostrar_ordenes_prepago;
  // The source order can be named by its remote id or by its local one. The record accepts both,
  // either or neither, so it does not settle which wins.
  std::optional<std::int64_t> split_from_remote_id;
  std::optional<std::string> split_from_sale_local_id;
  std::optional<bool> is_split_sale;
};
constexpr auto json_record(const RestaurantOrderRequest*) {
  using json::field;
  using json::Presence;
  using R = RestaurantOrderRequest;
  // Positions matter here as in the dish's list. Of 21 places the last 5, from
  // restaurant_payment_flow on, may be left off, so the shortest array has 16 and ends with
  // order_time, null if there is none. delivery_platform_id and shipping are defaulted too, but
  // they stand before required members and must fill their places in an array.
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

// ---- answers ----

struct SpaceInfo {
  std::int64_t remote_id = 0;
  std::int64_t empresa_id = 0;
  std::string name;
  std::int64_t warehouse_id = 0;
};
constexpr auto json_record(const SpaceInfo*) {
  using json::field;
  using R = SpaceInfo;
  // The keys are strings apart from the member pointers: renaming a C++ member leaves the answer
  // unchanged, while editing a string changes what the page receives.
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
  // This count and the slots, flags and label after it are plain stored values. Nothing here
  // derives one from another, so code that fills a table must set them together or the answer
  // contradicts itself.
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

// A space without tables carries an empty list. Nothing here checks that each table's space_id
// matches the space's remote_id; the code that groups them has to ensure it.
struct SpaceWithTables {
  SpaceInfo space;
  std::vector<TableInfo> tables;
};
constexpr auto json_record(const SpaceWithTables*) {
  using json::field;
  using R = SpaceWithTables;
  // Each part is written through its own json_record, so a change to SpaceInfo or TableInfo shows
  // up in this answer too.
  return json::record_fields<R>("SpaceWithTables", field("space", &R::space), field("tables", &R::tables));
}

}  // namespace mq::restaurant
