// A signed-in workshop company with every workshop permission, and the rows
// the workshop tests start from. On the shop fixture, or on the sale
// fixture where orders are billed by real sales.
#pragma once

#include <string>

#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "support/shop_fixture.hpp"

namespace mq::testing {

template <class Base>
class WorkshopFixtureOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure()) return;
    this->sign_in();
    set_company_types(R"(["general","TALLERES"])");
    this->grant({"vehicles_view", "vehicles_manage", "work_orders_view", "work_orders_add", "work_orders_edit",
                 "work_orders_delete", "work_orders_status_manage"});
  }
  void set_company_types(const std::string& json_text) {
    this->exec("UPDATE auth_session SET type_company_json = '" + json_text + "' WHERE id = 1");
  }
  void at(const char* rfc3339) { time::for_test_set_now(time::parse_rfc3339(rfc3339)); }
  // A live order of the vehicle in a status of its own; billed when a sale
  // is named.
  void seed_order(const std::string& local_id, const std::string& vehicle_local_id,
                  const std::string& sale_local_id = "", bool deleted = false) {
    this->exec("INSERT OR IGNORE INTO work_order_statuses_local (local_id, empresa_id, name, created_at, updated_at) "
               "VALUES ('st-seed', 1, 'Semilla', 't', 't')");
    this->exec("INSERT INTO work_orders_local (local_id, empresa_id, number, vehicle_local_id, status_local_id, "
               "warehouse_id, user_id, start_date, sale_local_id, created_at, updated_at, deleted_at) VALUES ('" +
               local_id + "', 1, 1, '" + vehicle_local_id + "', 'st-seed', 1, 7, 't', " +
               (sale_local_id.empty() ? "NULL" : "'" + sale_local_id + "'") + ", 't', 't', " +
               (deleted ? "'t'" : "NULL") + ")");
  }
};

using WorkshopFixture = WorkshopFixtureOn<ShopFixture>;

}  // namespace mq::testing
