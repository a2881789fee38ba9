// A signed-in shop whose rows the reports read, written straight into their
// tables with every required column defaulted; answers compared as whole
// JSON values, once with the raw-date bounds and once without.
#pragma once

#include <functional>
#include <string>

#include "core/json/json.hpp"
#include "support/shop_fixture.hpp"

#include <nlohmann/json.hpp>

namespace mq::testing {

// Every report type's name.
inline constexpr const char* kEveryReportType[] = {
    "taxes",           "expenses",           "sales_by_user",      "sales_by_payment",   "top_products",
    "promotions",      "fe_invoices",        "profit",             "profit_by_category", "business_summary",
    "workshop_profit", "workshop_by_status", "workshop_top_parts", "workshop_by_client", "low_stock",
    "inventory_value", "stock_alerts",       "dead_stock",         "abc_inventory",      "expiring_products",
    "period_comparison"};

class ReportFixture : public ShopFixture {
 protected:
  static constexpr const auto& kReportTypes = kEveryReportType;

  void SetUp() override;
  void TearDown() override;

  // One row: the table's required columns get fixed defaults, `values`
  // overrides them and adds the rest (null writes NULL).
  void row(const std::string& table, const json::Json& values);
  void set_zone(const std::string& zone);

  // The command's answer, which must succeed, with the date bounds on and
  // off: both must be the same JSON value, which is returned.
  json::Json answer(const std::string& name, const json::Json& args);
  json::Json report(const std::string& type, const std::string& from, const std::string& to,
                    const json::Json& params = nullptr);
  // The refusal's sentence.
  std::string refusal(const std::string& name, const json::Json& args);

  // Whole JSON values equal, member order aside.
  static void expect_same_json(const json::Json& got, const std::string& want);
  // Every table the reports read.
  std::string report_dump();
  // The Python reading of this database file (report_oracle.py) for the
  // requests: {name: answer}, or a discarded value after a failure that names
  // what the script wrote.
  nlohmann::json python_report_answers(const json::Json& requests);
};

}  // namespace mq::testing
