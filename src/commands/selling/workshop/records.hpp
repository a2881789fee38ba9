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
  using R = SaveVehicleRequest;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_of<R>(
      "SaveVehicleRequest", json::member<&R::local_id>(kLeftOff), json::member<&R::client_local_id>(kLeftOff),
      json::member<&R::brand>(kLeftOff), json::member<&R::model>(kLeftOff), json::member<&R::year>(kLeftOff),
      json::member<&R::color>(kLeftOff), json::member<&R::vin>(kLeftOff), json::member<&R::engine_number>(kLeftOff),
      json::member<&R::mileage>(kLeftOff), json::member<&R::notes>(kLeftOff));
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
constexpr auto json_record(const Vehicle*) { return json::record_of<Vehicle>("Vehicle"); }

struct VehiclePage {
  std::vector<Vehicle> vehicles;
  std::int64_t total = 0;
  std::int64_t current_page = 1;
  std::int64_t total_pages = 0;
};
constexpr auto json_record(const VehiclePage*) { return json::record_of<VehiclePage>("VehiclePage"); }

// The `request` of save_work_order_status: no `local_id` creates the status.
struct SaveWorkOrderStatusRequest {
  std::optional<std::string> local_id;
  std::string name;
  std::optional<std::string> color;
  std::int64_t position = 0;
  bool is_default = false;
};
constexpr auto json_record(const SaveWorkOrderStatusRequest*) {
  using R = SaveWorkOrderStatusRequest;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_of<R>("SaveWorkOrderStatusRequest", json::member<&R::local_id>(kLeftOff),
                            json::member<&R::color>(kLeftOff), json::member<&R::position>().or_default(std::int64_t{0}),
                            json::member<&R::is_default>().or_default(false));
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
constexpr auto json_record(const WorkOrderStatus*) { return json::record_of<WorkOrderStatus>("WorkOrderStatus"); }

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
  using R = WorkOrderLineInput;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_of<R>(
      "WorkOrderLineInput", json::member<&R::local_id>(kLeftOff), json::member<&R::sale_unit_id>(kLeftOff),
      json::member<&R::product_name>(kLeftOff), json::member<&R::product_code>(kLeftOff),
      json::member<&R::unit_cost>().or_default(0.0), json::member<&R::tax_percent>().or_default(0.0),
      json::member<&R::tax_method>().or_default("1"), json::member<&R::discount>().or_default(0.0),
      json::member<&R::discount_method>().or_default("2"));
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
  using R = SaveWorkOrderRequest;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_of<R>("SaveWorkOrderRequest", json::member<&R::local_id>(kLeftOff),
                            json::member<&R::client_local_id>(kLeftOff), json::member<&R::technician_user_id>(kLeftOff),
                            json::member<&R::mileage_in>(kLeftOff), json::member<&R::problem_description>(kLeftOff),
                            json::member<&R::diagnosis>(kLeftOff), json::member<&R::notes>(kLeftOff));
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
  using R = WorkOrderFilters;
  constexpr auto kLeftOff = json::Presence::OptionalDefaulted;
  return json::record_of<R>(
      "WorkOrderFilters", json::member<&R::search>(kLeftOff), json::member<&R::status_local_id>(kLeftOff),
      json::member<&R::from>(kLeftOff), json::member<&R::to>(kLeftOff), json::member<&R::only_open>(kLeftOff),
      json::member<&R::page>().or_default(std::int64_t{1}), json::member<&R::per_page>().or_default(std::int64_t{25}));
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
constexpr auto json_record(const WorkOrderLine*) { return json::record_of<WorkOrderLine>("WorkOrderLine"); }

// A client deposit recorded against an order.
struct WorkOrderAdvance {
  std::string local_id;
  double amount = 0;
  std::string date;
  std::optional<std::string> method_name;  // none when the method is not in the catalogue
  std::optional<std::string> notes;
};
constexpr auto json_record(const WorkOrderAdvance*) { return json::record_of<WorkOrderAdvance>("WorkOrderAdvance"); }

// A live photo of an order, as a data URL.
struct WorkOrderImage {
  std::string local_id;
  std::string image_data;
  std::optional<std::string> caption;
  std::string created_at;
};
constexpr auto json_record(const WorkOrderImage*) { return json::record_of<WorkOrderImage>("WorkOrderImage"); }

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
constexpr auto json_record(const WorkOrderHeader*) { return json::record_of<WorkOrderHeader>("WorkOrderHeader"); }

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
constexpr auto json_record(const WorkOrder*) { return json::record_of<WorkOrder>("WorkOrder"); }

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
constexpr auto json_record(const WorkOrderListRow*) { return json::record_of<WorkOrderListRow>("WorkOrderListRow"); }

struct WorkOrderPage {
  std::vector<WorkOrderListRow> orders;
  std::int64_t total = 0;
  std::int64_t current_page = 1;
  std::int64_t total_pages = 0;
};
constexpr auto json_record(const WorkOrderPage*) { return json::record_of<WorkOrderPage>("WorkOrderPage"); }

// The answer of a deposit: the new row and the client's balance after it.
struct WorkOrderAdvanceReceipt {
  std::string local_id;
  double new_balance = 0;
};
constexpr auto json_record(const WorkOrderAdvanceReceipt*) {
  return json::record_of<WorkOrderAdvanceReceipt>("WorkOrderAdvanceReceipt");
}

}  // namespace mq::workshop
