// A shop ready to take restaurant orders: the sale fixture's warehouse and
// catalogue, plus tables and orders written straight into their tables, and
// an order request whose defaults make a valid table order of its lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/command/request_ctx.hpp"
#include "core/json/json.hpp"

namespace mq::testing {

class RestaurantFixture : public SaleFixture {
 public:
  // Every order paid before it is served: the kitchen lets it go, and its
  // table, once its last dish is done or it is marked ready (the fault sweep
  // takes the same branch).
  static constexpr const char* kPaidPrepaidOrders =
      "UPDATE sales SET restaurant_payment_flow = 'prepaid', payment_statut = 'paid', statut = 'completed'";
  // A terminal of this desktop signed in as the fixture's user, whose orders
  // the LAN server takes and pays.
  static LanSessionContext terminal_session() {
    return {.device_id = "term-a", .user_id = kUser, .empresa_id = kCompany};
  }

 protected:
  static constexpr std::int64_t kTable = 5;
  static constexpr std::int64_t kBurger = 101;  // stock 10, rate 15

  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    add_product({kBurger, "Hamburguesa", "1", std::nullopt, 2.5, 10.0});
  }

  void add_table(std::int64_t id, std::int64_t capacity, bool counting, std::int64_t empresa_id = kCompany) {
    exec(fmt::format("INSERT INTO tables_local (remote_id, empresa_id, name, space_id, capacity, capacity_enabled, "
                     "updated_at) VALUES ({}, {}, 'Mesa {}', 1, {}, {}, 'x')",
                     id, empresa_id, id, capacity, counting ? 1 : 0));
  }

  // An order row seated at the table, in the states given.
  void seat_order(const std::string& local_id, std::int64_t table_id, const std::string& statut = "Ordenado",
                  const std::string& flow = "postpaid", const std::string& kitchen = "'pending'",
                  std::int64_t empresa_id = kCompany) {
    exec(fmt::format("INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, date, statut, "
                     "table_id, restaurant_payment_flow, kitchen_status, created_at, updated_at) "
                     "VALUES ('{}', {}, {}, {}, 0, 'x', '{}', {}, '{}', {}, 'x', 'x')",
                     local_id, empresa_id, kUser, kWarehouse, statut, table_id, flow, kitchen));
  }

  // The company's prepaid switch; -1 leaves the company without its
  // settings row (the row belongs to another company).
  void set_prepaid_switch(int value) {
    if (value < 0) {
      exec("UPDATE settings_snapshot SET empresa_id = 99 WHERE id = 1");
    } else {
      exec(fmt::format("UPDATE settings_snapshot SET mostrar_ordenes_prepago = {}, empresa_id = {} WHERE id = 1",
                       value, kCompany));
    }
  }

  std::string order_dump() { return dump({"sales", "sale_details", "tables_local", "sync_events"}); }

 public:
  // One dish of `quantity` burgers at 11.5 each, rate 15, VAT included.
  static json::Json dish(double quantity = 1, std::int64_t product_id = kBurger) {
    return json::Json{{"product_id", product_id}, {"product_name", nullptr}, {"product_code", nullptr},
                      {"quantity", quantity},     {"unit_price", 11.5},      {"tax_percent", 15.0},
                      {"tax_method", "2"},        {"discount", 0.0},         {"discount_method", "2"},
                      {"total_price", 11.5 * quantity}, {"nota_res", nullptr}};
  }

  static json::Json order_request(const std::vector<json::Json>& dishes = {dish()}) {
    json::Json details = json::Json::array();
    double total = 0;
    for (const json::Json& d : dishes) {
      details.push_back(d);
      total += d["total_price"].get<double>();
    }
    return json::Json{{"warehouse_id", kWarehouse}, {"client_id", 0},       {"client_local_id", nullptr},
                      {"type_order", "mesa"},       {"table_id", kTable},   {"receipt_type", "00"},
                      {"sub_total", total / 1.15},  {"tax_net", total - total / 1.15},
                      {"grand_total", total},       {"tax_rate", 15.0},     {"discount", 0.0},
                      {"notes", nullptr},           {"details", details},   {"order_time", nullptr}};
  }

  static json::Json create_args(json::Json request) { return json::Json{{"request", std::move(request)}}; }

  static json::Json edit_args(const std::string& order, json::Json changes = json::Json::object()) {
    changes["sale_local_id"] = order;
    return json::Json{{"request", std::move(changes)}};
  }
  static json::Json append_args(const std::string& order, const std::vector<json::Json>& dishes) {
    json::Json details = json::Json::array();
    for (const json::Json& d : dishes) details.push_back(d);
    return json::Json{{"request", json::Json{{"sale_local_id", order}, {"sub_total", 0.0}, {"tax_net", 0.0},
                                             {"grand_total", 0.0}, {"discount", 0.0}, {"new_details", details}}}};
  }

 protected:
  // The order's id, from create_restaurant_order.
  std::string create(json::Json request) {
    const json::Json answer = ok("create_restaurant_order", create_args(std::move(request)));
    return answer.is_string() ? answer.get<std::string>() : "";
  }

  // The order's line ids in the order they were stored.
  std::vector<std::string> line_ids(const std::string& order) {
    std::vector<std::string> ids;
    const std::string joined = text_of("SELECT group_concat(local_id, ',') FROM (SELECT local_id FROM sale_details "
                                       "WHERE sale_local_id = '" + order + "' ORDER BY rowid)");
    std::size_t start = 0;
    while (joined != "NULL" && start <= joined.size()) {
      const std::size_t end = joined.find(',', start);
      ids.push_back(joined.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return ids;
  }
};

}  // namespace mq::testing
