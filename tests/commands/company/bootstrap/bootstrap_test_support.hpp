// The signed-in cloud company with the reads and writes the bootstrap tests
// make on its database, and the dump of every table the import writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/base_url.hpp"
#include "db/db_test_support.hpp"
#include "support/cloud_company.hpp"
#include "support/table_dump.hpp"

namespace mq::testing {

class BootstrapImportFixture : public CloudCompanyFixture {
 protected:
  void exec(const std::string& sql) {
    auto guard = database().lock();
    testing::exec(guard.conn(), sql);
  }
  // The first column of the first row as text; nullopt for NULL or no row.
  std::optional<std::string> value(const std::string& sql) {
    auto guard = database().lock();
    const std::string v = testing::value(guard.conn(), sql);
    if (v == "NULL" || v == "<no row>") return std::nullopt;
    return v;
  }
  std::int64_t count(const std::string& sql) { return std::stoll(value(sql).value_or("-1")); }

  // The rejection's text; fails the test when the call succeeded.
  static std::string error_of(const command::Answer& a) {
    EXPECT_FALSE(a.ok) << a.json;
    auto parsed = json::parse(a.json);
    return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : a.json;
  }

  // Every table the import writes.
  std::vector<std::string> import_tables_dump() {
    return table_dump(database(), {"companies", "permissions", "auth_session", "settings_snapshot",
                                   "pos_settings_snapshot", "clients_local", "cash_managements_local", "warehouses",
                                   "payment_methods_local", "banks_local", "expense_categories_local",
                                   "issuers_local", "desktop_users", "app_meta"});
  }
};

}  // namespace mq::testing
