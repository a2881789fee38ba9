/*
 * Registers five report commands for the page and opens three of them to LAN terminals through
 * adapters written by hand. Each adapter decodes the call's arguments by key into a tuple, looks
 * up the database among the shell's states, runs the function the page's command also names and
 * encodes its answer as JSON. Arguments are decoded before the database is looked up, so a
 * malformed call is told so even while the program is still starting.
 */
#include <tuple>

#include "commands/reports/operations.hpp"
#include "commands/reports/reports.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"
#include "core/json/encode.hpp"

namespace mq::reports {

namespace {

// Terminals send the page's argument keys; the same bodies run inside the
// terminal user's LAN session.
using RunReportArgs = std::tuple<std::string, std::string, std::string, std::optional<ReportParams>>;
using DashboardArgs = std::tuple<std::string, std::string>;
using LowStockArgs = std::tuple<std::int64_t>;

// The common end of the three adapters: an error goes back with its own text and only a value is
// encoded. The result is taken by value so that its error can be moved out.
template <class T>
Result<json::Json> lan_report_answer(Result<T> result) {
  if (!result.ok()) return std::move(result).error();
  return json::encode(result.value());
}

// `Tuple` appears only in the return type, so each caller has to name it, while `Table` is deduced
// from the argument. The decoder's message is kept behind the prefix, which tells a bad call from
// a report that failed.
template <class Tuple, class Table>
Result<Tuple> lan_report_args(const command::LanCall& call, const Table& table) {
  auto args = json::decode_record(call.args, table);
  if (!args.ok()) return Error{"Args inválidos: " + args.error().message};
  return std::move(args).value();
}

Result<json::Json> lan_run_report(const command::LanCall& call) {
  // The index ties each key to a tuple place, and the std::get calls below pass the places on in
  // the same order. The first three are all strings, so swapping "from" and "to" would compile and
  // turn the period around.
  constexpr auto table = json::record_fields<RunReportArgs>(
      "Args", json::element<0, RunReportArgs>("reportType"), json::element<1, RunReportArgs>("from"),
      json::element<2, RunReportArgs>("to"), json::element<3, RunReportArgs>("params"));
  auto args = TRY(lan_report_args<RunReportArgs>(call, table));
  // A null pointer means the database is not among the states yet; the test has to stay ahead of
  // `*db` in each adapter.
  auto* db = call.shell.states.find<db::Database>();
  if (db == nullptr) return Error{"El programa no terminó de iniciar: run_report no está disponible."};
  return lan_report_answer(run_report(call.ctx, *db, std::move(std::get<0>(args)), std::move(std::get<1>(args)),
                                      std::move(std::get<2>(args)), std::move(std::get<3>(args))));
}

Result<json::Json> lan_get_dashboard_report(const command::LanCall& call) {
  constexpr auto table = json::record_fields<DashboardArgs>("Args", json::element<0, DashboardArgs>("dateFrom"),
                                                            json::element<1, DashboardArgs>("dateTo"));
  auto args = TRY(lan_report_args<DashboardArgs>(call, table));
  auto* db = call.shell.states.find<db::Database>();
  if (db == nullptr) return Error{"El programa no terminó de iniciar: get_dashboard_report no está disponible."};
  return lan_report_answer(
      get_dashboard_report(call.ctx, *db, std::move(std::get<0>(args)), std::move(std::get<1>(args))));
}

Result<json::Json> lan_count_low_stock_products(const command::LanCall& call) {
  constexpr auto table = json::record_fields<LowStockArgs>("Args", json::element<0, LowStockArgs>("warehouseId"));
  auto args = TRY(lan_report_args<LowStockArgs>(call, table));
  auto* db = call.shell.states.find<db::Database>();
  if (db == nullptr) return Error{"El programa no terminó de iniciar: count_low_stock_products no está disponible."};
  return lan_report_answer(count_low_stock_products(call.ctx, *db, std::get<0>(args)));
}

}  // namespace

void register_reports(command::CommandTable& t) {
  t.add(CMD("run_report",               Sync, run_report,               "reportType", "from", "to", "params"));
  t.add(CMD("product_kardex",           Sync, product_kardex,           "productId", "from", "to"));
  t.add(CMD("count_expiring_products",  Sync, count_expiring_products));
  t.add(CMD("count_low_stock_products", Sync, count_low_stock_products, "warehouseId"));
  t.add(CMD("get_dashboard_report",     Sync, get_dashboard_report,     "dateFrom", "dateTo"));

  // These names repeat those of the page's commands above; product_kardex and
  // count_expiring_products get no LAN entry here.
  t.add_lan({"run_report",               &lan_run_report});
  t.add_lan({"get_dashboard_report",     &lan_get_dashboard_report});
  t.add_lan({"count_low_stock_products", &lan_count_low_stock_products});
}

}  // namespace mq::reports
