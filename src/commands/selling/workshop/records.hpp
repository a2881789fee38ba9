// The workshop's request and answer records. Keys are snake_case; answers keep
// the declared order and every member, null included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/money/money.hpp"

namespace mq::workshop {

// The `request` of save_vehicle: no `local_id` creates the vehicle.
struct SaveVehicleRequest {
  std::optional<std::string> local_id;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string plate;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::int64_t> year;
  std::optional<std::string> color;
  std::optional<std::string> vin;
  std::optional<std::string> engine_number;
  std::optional<double> mileage;
  std::optional<std::string> notes;
};
constexpr auto json_record(const SaveVehicleRequest*) {
  using json::field;
  using R = SaveVehicleRequest;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "SaveVehicleRequest", field("local_id", &R::local_id, kLeftOff), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id, kLeftOff), field("plate", &R::plate),
      field("brand", &R::brand, kLeftOff), field("model", &R::model, kLeftOff), field("year", &R::year, kLeftOff),
      field("color", &R::color, kLeftOff), field("vin", &R::vin, kLeftOff),
      field("engine_number", &R::engine_number, kLeftOff), field("mileage", &R::mileage, kLeftOff),
      field("notes", &R::notes, kLeftOff));
}

struct Vehicle {
  std::string local_id;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::optional<std::string> client_name;
  std::string plate;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::int64_t> year;
  std::optional<std::string> color;
  std::optional<std::string> vin;
  std::optional<std::string> engine_number;
  std::optional<double> mileage;  // none also when not finite
  std::optional<std::string> notes;
  std::int64_t open_work_orders = 0;  // live and not billed
  std::string created_at;
};
constexpr auto json_record(const Vehicle*) {
  using json::field;
  using R = Vehicle;
  return json::record_fields<R>(
      "Vehicle", field("local_id", &R::local_id), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id), field("client_name", &R::client_name),
      field("plate", &R::plate), field("brand", &R::brand), field("model", &R::model), field("year", &R::year),
      field("color", &R::color), field("vin", &R::vin), field("engine_number", &R::engine_number),
      field("mileage", &R::mileage), field("notes", &R::notes), field("open_work_orders", &R::open_work_orders),
      field("created_at", &R::created_at));
}

struct VehiclePage {
  std::vector<Vehicle> vehicles;
  std::int64_t total = 0;
  std::int64_t current_page = 1;
  std::int64_t total_pages = 0;
};
constexpr auto json_record(const VehiclePage*) {
  using json::field;
  using R = VehiclePage;
  return json::record_fields<R>("VehiclePage", field("vehicles", &R::vehicles), field("total", &R::total),
                                field("current_page", &R::current_page), field("total_pages", &R::total_pages));
}

// The `request` of save_work_order_status: no `local_id` creates the status.
struct SaveWorkOrderStatusRequest {
  std::optional<std::string> local_id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t position = 0;
  bool is_default = false;
};
constexpr auto json_record(const SaveWorkOrderStatusRequest*) {
  using json::field;
  using R = SaveWorkOrderStatusRequest;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_fields<R>("SaveWorkOrderStatusRequest", field("local_id", &R::local_id, kLeftOff),
                                field("name", &R::name), field("color", &R::color, kLeftOff),
                                field("position", &R::position).or_default(std::int64_t{0}),
                                field("is_default", &R::is_default).or_default(false));
}

struct WorkOrderStatus {
  std::string local_id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t position = 0;
  bool is_default = false;
  bool is_protected = false;
  std::int64_t in_use = 0;  // live orders, billed ones included
};
constexpr auto json_record(const WorkOrderStatus*) {
  using json::field;
  using R = WorkOrderStatus;
  return json::record_fields<R>("WorkOrderStatus", field("local_id", &R::local_id), field("name", &R::name),
                                field("color", &R::color), field("position", &R::position),
                                field("is_default", &R::is_default), field("is_protected", &R::is_protected),
                                field("in_use", &R::in_use));
}

// One line of a work order's `request`.
struct WorkOrderLineInput {
  std::optional<std::string> local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  std::string type_product;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  double unit_cost = 0;
  double tax_percent = 0;
  std::string tax_method = "1";       // "1": price excludes tax, "2": includes it
  double discount = 0;
  std::string discount_method = "2";  // "1": percentage, "2": amount per unit
  money::Money total;
};
constexpr auto json_record(const WorkOrderLineInput*) {
  using json::field;
  using R = WorkOrderLineInput;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "WorkOrderLineInput", field("local_id", &R::local_id, kLeftOff), field("product_id", &R::product_id),
      field("sale_unit_id", &R::sale_unit_id, kLeftOff), field("type_product", &R::type_product),
      field("product_name", &R::product_name, kLeftOff), field("product_code", &R::product_code, kLeftOff),
      field("quantity", &R::quantity), field("unit_price", &R::unit_price),
      field("unit_cost", &R::unit_cost).or_default(0.0), field("tax_percent", &R::tax_percent).or_default(0.0),
      field("tax_method", &R::tax_method).or_default("1"), field("discount", &R::discount).or_default(0.0),
      field("discount_method", &R::discount_method).or_default("2"), field("total", &R::total));
}

// The `request` of create_work_order and update_work_order; the totals are
// the page's.
struct SaveWorkOrderRequest {
  std::optional<std::string> local_id;
  std::string vehicle_local_id;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::int64_t warehouse_id = 0;
  std::optional<std::int64_t> technician_user_id;
  std::optional<double> mileage_in;
  std::optional<std::string> problem_description;
  std::optional<std::string> diagnosis;
  std::optional<std::string> notes;
  money::Money sub_total;
  money::Money tax_net;
  money::Money discount;
  money::Money grand_total;
  std::vector<WorkOrderLineInput> lines;
};
constexpr auto json_record(const SaveWorkOrderRequest*) {
  using json::field;
  using R = SaveWorkOrderRequest;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "SaveWorkOrderRequest", field("local_id", &R::local_id, kLeftOff),
      field("vehicle_local_id", &R::vehicle_local_id), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id, kLeftOff), field("warehouse_id", &R::warehouse_id),
      field("technician_user_id", &R::technician_user_id, kLeftOff), field("mileage_in", &R::mileage_in, kLeftOff),
      field("problem_description", &R::problem_description, kLeftOff), field("diagnosis", &R::diagnosis, kLeftOff),
      field("notes", &R::notes, kLeftOff), field("sub_total", &R::sub_total), field("tax_net", &R::tax_net),
      field("discount", &R::discount), field("grand_total", &R::grand_total), field("lines", &R::lines));
}

// The `filters` of fetch_work_orders; an empty object filters nothing.
struct WorkOrderFilters {
  std::optional<std::string> search;
  std::optional<std::string> status_local_id;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<bool> only_open;
  std::int64_t page = 1;
  std::int64_t per_page = 25;
};
constexpr auto json_record(const WorkOrderFilters*) {
  using json::field;
  using R = WorkOrderFilters;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_fields<R>("WorkOrderFilters", field("search", &R::search, kLeftOff),
                                field("status_local_id", &R::status_local_id, kLeftOff),
                                field("from", &R::from, kLeftOff), field("to", &R::to, kLeftOff),
                                field("only_open", &R::only_open, kLeftOff),
                                field("page", &R::page).or_default(std::int64_t{1}),
                                field("per_page", &R::per_page).or_default(std::int64_t{25}));
}

// A stored line of an order.
struct WorkOrderLine {
  std::string local_id;
  std::int64_t product_id = 0;
  std::optional<std::int64_t> sale_unit_id;
  std::string type_product;
  std::optional<std::string> product_name;
  std::optional<std::string> product_code;
  double quantity = 0;
  double unit_price = 0;
  double unit_cost = 0;
  double tax_percent = 0;
  std::string tax_method;
  double discount = 0;
  std::string discount_method;
  double total = 0;
  double stock_deducted_qty = 0;  // in the product's own unit
};
constexpr auto json_record(const WorkOrderLine*) {
  using json::field;
  using R = WorkOrderLine;
  return json::record_fields<R>(
      "WorkOrderLine", field("local_id", &R::local_id), field("product_id", &R::product_id),
      field("sale_unit_id", &R::sale_unit_id), field("type_product", &R::type_product),
      field("product_name", &R::product_name), field("product_code", &R::product_code),
      field("quantity", &R::quantity), field("unit_price", &R::unit_price), field("unit_cost", &R::unit_cost),
      field("tax_percent", &R::tax_percent), field("tax_method", &R::tax_method), field("discount", &R::discount),
      field("discount_method", &R::discount_method), field("total", &R::total),
      field("stock_deducted_qty", &R::stock_deducted_qty));
}

// A client deposit recorded against an order.
struct WorkOrderAdvance {
  std::string local_id;
  double amount = 0;
  std::string date;
  std::optional<std::string> method_name;  // none when the method is not in the catalogue
  std::optional<std::string> notes;
};
constexpr auto json_record(const WorkOrderAdvance*) {
  using json::field;
  using R = WorkOrderAdvance;
  return json::record_fields<R>("WorkOrderAdvance", field("local_id", &R::local_id), field("amount", &R::amount),
                                field("date", &R::date), field("method_name", &R::method_name),
                                field("notes", &R::notes));
}

// A live photo of an order, as a data URL.
struct WorkOrderImage {
  std::string local_id;
  std::string image_data;
  std::optional<std::string> caption;
  std::string created_at;
};
constexpr auto json_record(const WorkOrderImage*) {
  using json::field;
  using R = WorkOrderImage;
  return json::record_fields<R>("WorkOrderImage", field("local_id", &R::local_id),
                                field("image_data", &R::image_data), field("caption", &R::caption),
                                field("created_at", &R::created_at));
}

// The stored header of a live order, read column by column with strict kinds.
struct WorkOrderHeader {
  std::int64_t number = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::string vehicle_local_id;
  std::int64_t warehouse_id = 0;
  std::optional<std::int64_t> technician_user_id;
  std::optional<double> mileage_in;
  std::optional<std::string> problem_description;
  std::optional<std::string> diagnosis;
  std::optional<std::string> notes;
  double sub_total = 0;
  double tax_net = 0;
  double discount = 0;
  double grand_total = 0;
  std::string status_local_id;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> sale_local_id;  // set once a sale billed the order
};
constexpr auto json_record(const WorkOrderHeader*) {
  using json::field;
  using R = WorkOrderHeader;
  return json::record_fields<R>(
      "WorkOrderHeader", field("number", &R::number), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id), field("vehicle_local_id", &R::vehicle_local_id),
      field("warehouse_id", &R::warehouse_id), field("technician_user_id", &R::technician_user_id),
      field("mileage_in", &R::mileage_in), field("problem_description", &R::problem_description),
      field("diagnosis", &R::diagnosis), field("notes", &R::notes), field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net), field("discount", &R::discount), field("grand_total", &R::grand_total),
      field("status_local_id", &R::status_local_id), field("start_date", &R::start_date),
      field("end_date", &R::end_date), field("sale_local_id", &R::sale_local_id));
}

// A whole order: its header, names, vehicle, lines, deposits and live photos.
struct WorkOrder {
  std::string local_id;
  std::int64_t number = 0;
  std::int64_t client_id = 0;
  std::optional<std::string> client_local_id;
  std::optional<std::string> client_name;
  std::int64_t warehouse_id = 0;
  std::optional<std::int64_t> technician_user_id;
  std::optional<double> mileage_in;
  std::optional<std::string> problem_description;
  std::optional<std::string> diagnosis;
  std::optional<std::string> notes;
  double sub_total = 0;
  double tax_net = 0;
  double discount = 0;
  double grand_total = 0;
  std::string status_local_id;
  std::string status_name;  // "" when the status row is gone
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> sale_local_id;
  std::optional<Vehicle> vehicle;
  std::vector<WorkOrderLine> lines;
  std::vector<WorkOrderAdvance> advances;
  std::vector<WorkOrderImage> images;
};
constexpr auto json_record(const WorkOrder*) {
  using json::field;
  using R = WorkOrder;
  return json::record_fields<R>(
      "WorkOrder", field("local_id", &R::local_id), field("number", &R::number), field("client_id", &R::client_id),
      field("client_local_id", &R::client_local_id), field("client_name", &R::client_name),
      field("warehouse_id", &R::warehouse_id), field("technician_user_id", &R::technician_user_id),
      field("mileage_in", &R::mileage_in), field("problem_description", &R::problem_description),
      field("diagnosis", &R::diagnosis), field("notes", &R::notes), field("sub_total", &R::sub_total),
      field("tax_net", &R::tax_net), field("discount", &R::discount), field("grand_total", &R::grand_total),
      field("status_local_id", &R::status_local_id), field("status_name", &R::status_name),
      field("start_date", &R::start_date), field("end_date", &R::end_date),
      field("sale_local_id", &R::sale_local_id), field("vehicle", &R::vehicle), field("lines", &R::lines),
      field("advances", &R::advances), field("images", &R::images));
}

// One row of the order list: no lines, deposits or photos.
struct WorkOrderListRow {
  std::string local_id;
  std::int64_t number = 0;
  std::string plate;          // "" without a vehicle row
  std::string vehicle_label;  // brand and model, trimmed
  std::string client_name;    // "" without a client
  std::string status_local_id;
  std::string status_name;    // "" without a status row
  std::optional<std::string> status_color;
  double grand_total = 0;
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::string> sale_local_id;
};
constexpr auto json_record(const WorkOrderListRow*) {
  using json::field;
  using R = WorkOrderListRow;
  return json::record_fields<R>(
      "WorkOrderListRow", field("local_id", &R::local_id), field("number", &R::number), field("plate", &R::plate),
      field("vehicle_label", &R::vehicle_label), field("client_name", &R::client_name),
      field("status_local_id", &R::status_local_id), field("status_name", &R::status_name),
      field("status_color", &R::status_color), field("grand_total", &R::grand_total),
      field("start_date", &R::start_date), field("end_date", &R::end_date),
      field("sale_local_id", &R::sale_local_id));
}

struct WorkOrderPage {
  std::vector<WorkOrderListRow> orders;
  std::int64_t total = 0;
  std::int64_t current_page = 1;
  std::int64_t total_pages = 0;
};
constexpr auto json_record(const WorkOrderPage*) {
  using json::field;
  using R = WorkOrderPage;
  return json::record_fields<R>("WorkOrderPage", field("orders", &R::orders), field("total", &R::total),
                                field("current_page", &R::current_page), field("total_pages", &R::total_pages));
}

// The answer of a deposit: the new row and the client's balance after it.
struct WorkOrderAdvanceReceipt {
  std::string local_id;
  double new_balance = 0;
};
constexpr auto json_record(const WorkOrderAdvanceReceipt*) {
  using json::field;
  using R = WorkOrderAdvanceReceipt;
  return json::record_fields<R>("WorkOrderAdvanceReceipt", field("local_id", &R::local_id),
                                field("new_balance", &R::new_balance));
}

}  // namespace mq::workshop
