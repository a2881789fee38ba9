/*
 * Fills the database for the report tests, runs the report commands and compares their JSON. Tests
 * insert with row(), which completes the given values from per-table defaults, then ask through
 * report() or answer(), where the command runs with and without date bounds and must give the same
 * text both times. Commands meant to fail go through refusal() instead. The date-bounds switch is
 * state outside the fixture, so answer() and TearDown both leave it on. python_report_answers()
 * gets a second set of answers from a Python script working on the same database file.
 */
#include "commands/reports/reports/report_fixture.hpp"

#include <sqlite3.h>

#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "commands/reports/reports/reports.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "support/escpos_oracle.hpp"

namespace mq::testing {

namespace {

// Built once, on first use, and shared by all tests, so row() copies an entry before changing it.
// Foreign names have to match what SetUp inserts: a work order points to vehicle v0 and status
// st0. Keys such as local_id or remote_id have no default and come from the test.
const std::map<std::string, json::Json>& report_row_defaults() {
  static const std::map<std::string, json::Json> defaults = {
      {"sales", {{"empresa_id", 1}, {"user_id", 7}, {"warehouse_id", 2}, {"client_id", 0}, {"created_at", "x"},
                 {"updated_at", "x"}, {"payment_statut", "paid"}}},
      {"sale_details", {{"empresa_id", 1}, {"unit_price", 0}, {"total", 0}, {"total_price", 0}, {"created_at", "x"},
                        {"updated_at", "x"}}},
      {"sale_returns_local", {{"empresa_id", 1}, {"user_id", 7}, {"warehouse_id", 2}, {"client_id", 0},
                              {"created_at", "x"}, {"updated_at", "x"}}},
      {"sale_return_details_local", {{"unit_price", 0}, {"total", 0}, {"created_at", "x"}, {"updated_at", "x"}}},
      {"payment_sales", {{"empresa_id", 1}, {"payment_method_id", 31}, {"created_at", "x"}, {"updated_at", "x"}}},
      {"payment_sale_returns_local", {{"empresa_id", 1}, {"payment_method_id", 31}, {"created_at", "x"},
                                      {"updated_at", "x"}}},
      {"payment_purchases_local", {{"empresa_id", 1}, {"created_at", "x"}}},
      {"purchases_local", {{"empresa_id", 1}, {"user_id", 7}, {"warehouse_id", 2}, {"created_at", "x"},
                           {"updated_at", "x"}, {"payment_statut", "paid"}}},
      {"purchase_details_local", {{"empresa_id", 1}, {"cost", 0}, {"total", 0}, {"created_at", "x"}}},
      {"stock_adjustments_local", {{"empresa_id", 1}, {"warehouse_id", 2}, {"new_qty", 0}, {"previous_qty", 0},
                                   {"created_at", "x"}}},
      {"work_orders_local", {{"empresa_id", 1}, {"vehicle_local_id", "v0"}, {"status_local_id", "st0"},
                             {"warehouse_id", 2}, {"user_id", 7}, {"created_at", "x"}, {"updated_at", "x"}}},
      {"work_order_details_local", {{"empresa_id", 1}, {"unit_price", 0}, {"total", 0}, {"created_at", "x"},
                                    {"updated_at", "x"}}},
      {"product_dates_local", {{"updated_at", "x"}}},
      {"product_warehouses_local", {{"empresa_id", 1}, {"warehouse_id", 2}, {"updated_at", "x"}}},
      {"products_local", {{"empresa_id", 1}, {"updated_at", "x"}, {"is_active", 1}}},
      {"expenses_local", {{"empresa_id", 1}, {"user_id", 7}, {"warehouse_id", 2}, {"details", "gasto"},
                          {"created_at", "x"}, {"updated_at", "x"}}},
      {"clients_local", {{"empresa_id", 1}, {"updated_at", "x"}}},
      {"units_local", {{"empresa_id", 1}, {"name", "unidad"}, {"updated_at", "x"}}},
      {"categories", {{"empresa_id", 1}, {"updated_at", "x"}}},
      {"brands", {{"empresa_id", 1}, {"updated_at", "x"}}},
      {"payment_methods_local", {{"empresa_id", 1}, {"updated_at", "x"}}},
      {"expense_categories_local", {{"empresa_id", 1}, {"updated_at", "x"}}},
      {"work_order_statuses_local", {{"empresa_id", 1}, {"created_at", "x"}, {"updated_at", "x"}}},
      {"vehicles_local", {{"empresa_id", 1}, {"created_at", "x"}, {"updated_at", "x"}}},
      {"desktop_users", {{"empresa_id", 1}, {"pin_hash", "x"}, {"pin_lookup", "x"}, {"updated_at", "x"}}},
  };
  return defaults;
}

// Quotes inside a string are doubled, so O'Higgins becomes 'O''Higgins'. Numbers go in as their
// JSON text, and a JSON null becomes NULL, which lets a test blank out a default.
std::string report_sql_literal(const json::Json& v) {
  if (v.is_null()) return "NULL";
  if (v.is_string()) {
    std::string out = "'";
    for (char ch : v.get<std::string>()) {
      if (ch == '\'') out += '\'';
      out += ch;
    }
    return out + "'";
  }
  return v.dump();
}

}  // namespace

void ReportFixture::SetUp() {
  ShopFixture::SetUp();
  // Signing in and granting make sense only on a shop that came up; a fatal failure in the base
  // call does not stop this function by itself.
  if (HasFatalFailure()) return;
  sign_in();
  grant({"reports_view", "view_cost", "dashboard_view"});
  // The vehicle and the status a work order names unless told otherwise.
  row("vehicles_local", {{"local_id", "v0"}, {"plate", ""}});
  row("work_order_statuses_local", {{"local_id", "st0"}, {"name", "Abierta"}});
}

void ReportFixture::TearDown() {
  // A test that stopped with the bounds off would otherwise pass that setting on to the next one.
  reports::for_test_use_date_bounds(true);
  ShopFixture::TearDown();
}

// Values from the test win over the defaults: {"is_active", 0} on a product replaces the 1. A
// table without an entry in the defaults gets just the values passed in.
void ReportFixture::row(const std::string& table, const json::Json& values) {
  json::Json merged = json::Json::object();
  if (const auto it = report_row_defaults().find(table); it != report_row_defaults().end()) merged = it->second;
  for (const auto& [key, value] : values.items()) merged[key] = value;
  std::string columns;
  std::string literals;
  // Names and literals are gathered in the same pass, so the two lists stay in step whatever order
  // the keys come in.
  for (const auto& [key, value] : merged.items()) {
    columns += (columns.empty() ? "" : ", ") + key;
    literals += (literals.empty() ? "" : ", ") + report_sql_literal(value);
  }
  exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + literals + ")");
}

// An UPDATE that matches no row succeeds silently, so session row 1 has to exist before this is
// called.
void ReportFixture::set_zone(const std::string& zone) {
  exec("UPDATE auth_session SET timezone = '" + zone + "' WHERE id = 1");
}

// The command runs twice, so anything it writes is written twice. The two answers are compared as
// text, which makes even a different key order a failure. The checks are EXPECT because an ASSERT
// cannot be used in a function that returns a value; after a parse failure the caller gets an
// empty Json.
json::Json ReportFixture::answer(const std::string& name, const json::Json& args) {
  reports::for_test_use_date_bounds(true);
  const auto bounded = call(name, args);
  reports::for_test_use_date_bounds(false);
  const auto unbounded = call(name, args);
  reports::for_test_use_date_bounds(true);
  EXPECT_TRUE(bounded.ok) << name << " " << args.dump() << ": " << bounded.json;
  EXPECT_EQ(bounded.json, unbounded.json) << name << " " << args.dump() << " differs without the date bounds";
  auto parsed = json::parse(bounded.json);
  EXPECT_TRUE(parsed.ok()) << bounded.json;
  return parsed.ok() ? std::move(parsed).value() : json::Json();
}

json::Json ReportFixture::report(const std::string& type, const std::string& from, const std::string& to,
                                 const json::Json& params) {
  json::Json args{{"reportType", type}, {"from", from}, {"to", to}};
  if (!params.is_null()) args["params"] = params;
  return answer("run_report", args);
}

// An error that is a JSON string comes back without its quotes and escapes; anything else is
// returned as it stands.
std::string ReportFixture::refusal(const std::string& name, const json::Json& args) {
  const auto a = call(name, args);
  EXPECT_FALSE(a.ok) << name << " " << args.dump() << ": " << a.json;
  auto parsed = json::parse(a.json);
  return parsed.ok() && parsed->is_string() ? parsed->get<std::string>() : a.json;
}

// Both sides are parsed by the same library, so key order and spacing do not matter and 8 equals
// 8.0, while the order of array elements still counts.
void ReportFixture::expect_same_json(const json::Json& got, const std::string& want) {
  const auto a = nlohmann::json::parse(got.dump());
  const auto b = nlohmann::json::parse(want);
  EXPECT_EQ(a, b) << "got:  " << a.dump() << "\nwant: " << b.dump();
}

// Changes to tables outside this list, such as categories or units_local, do not show in the
// result.
std::string ReportFixture::report_dump() {
  return dump({"sales", "sale_details", "sale_returns_local", "sale_return_details_local", "payment_sales",
               "payment_sale_returns_local", "payment_purchases_local", "purchases_local", "purchase_details_local",
               "stock_adjustments_local", "work_orders_local", "work_order_details_local", "product_dates_local",
               "product_warehouses_local", "products_local", "expenses_local", "clients_local", "sync_events",
               "app_meta", "settings_snapshot"});
}

nlohmann::json ReportFixture::python_report_answers(const json::Json& requests) {
  std::string file;
  {
    // The name belongs to the connection, so it is copied while the lock is held; the block then
    // frees the lock before the script starts. An in-memory database has no file name, so this
    // needs one on disk.
    auto g = database().lock();
    file = sqlite3_db_filename(g.conn().raw(), "main");
  }
  const auto request_file = home().path() / "oracle-requests.json";
  {
    // Leaving the block closes the stream, which puts the whole request on disk before Python
    // reads it.
    std::ofstream out(request_file);
    out << requests.dump();
  }
  // UTF-8 mode keeps accented text independent of the machine's locale. Error output joins the
  // answer, so a traceback fails the parse below and appears in the test message.
  const std::string oracle = run_capture("/usr/bin/python3 -X utf8 " MQ_SOURCE_DIR
                                         "/tests/commands/reports/reports/report_oracle.py '" +
                                         file + "' '" + request_file.string() + "' 2>&1");
  // With exceptions off, bad text yields a discarded value, which is reported here and still
  // returned to the caller.
  auto theirs = nlohmann::json::parse(oracle, nullptr, false);
  EXPECT_FALSE(theirs.is_discarded()) << oracle;
  return theirs;
}

}  // namespace mq::testing
