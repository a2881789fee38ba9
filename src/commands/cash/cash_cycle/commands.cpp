/*
 * Makes the four cash-turn commands callable from the page and from LAN terminals. Both routes end
 * in the same functions; they differ in how arguments are read. Three LAN commands use the generic
 * step, while the close decodes its own arguments before calling cash_cycle_close.
 */
#include "commands/cash/cash_cycle/operations.hpp"
#include "core/command/lan_args.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"
#include "core/json/decode.hpp"

namespace mq::cash_cycle {
namespace {

// The count is read key by key, each failure its decoder's text alone; a
// reason that is not a text is empty and only `true` confirms a difference.
Result<json::Json> lan_cash_cycle_close(const command::LanCall& call) {
  // The order of the reads decides which error a call with several bad arguments gets. The
  // database is fetched last, once the count has decoded.
  auto counted = json::decode<money::Money>(command::lan_arg(call, "countedAmount"));
  if (!counted.ok()) return std::move(counted).error();
  auto counts = json::decode<std::vector<CashCount>>(command::lan_arg(call, "cashCounts"));
  if (!counts.ok()) return std::move(counts).error();
  std::string reason = command::lan_text_arg(call, "reason").value_or("");
  const json::Json& confirm = command::lan_arg(call, "confirmDifference");
  // The type is tested before get, which throws on a value that is not a boolean. The text "true"
  // and the number 1 both count as false.
  const bool confirm_difference = confirm.is_boolean() && confirm.get<bool>();
  auto* db = TRY(command::lan_database(call));
  return command::lan_value(cash_cycle_close(call.ctx, *db, counted.value(), std::move(counts).value(),
                                             std::move(reason), confirm_difference));
}

}  // namespace

void register_cash_cycle(command::CommandTable& t) {
  // The names are listed in the order of the function's parameters after the context and database;
  // keep both in step.
  t.add(CMD("cash_cycle_close",             Async, cash_cycle_close,             "countedAmount", "cashCounts", "reason",
            "confirmDifference").writing_nothing());
  t.add(CMD("cash_cycle_state",             Async, cash_cycle_state,             "online").writing_nothing());
  t.add(CMD("cash_cycle_open",              Async, cash_cycle_open,              "warehouseId", "cashManagementId").writing_nothing());
  t.add(CMD("cash_cycle_movement_accounts", Read,  cash_cycle_movement_accounts));

  using command::lan_record_step;
  // Keep these command names and argument keys equal to those above, so that both routes accept
  // the same call.
  t.add_lan({"cash_cycle_close",             &lan_cash_cycle_close});
  t.add_lan({"cash_cycle_state",             &lan_record_step<&cash_cycle_state, "online">});
  t.add_lan({"cash_cycle_open",              &lan_record_step<&cash_cycle_open, "warehouseId", "cashManagementId">});
  t.add_lan({"cash_cycle_movement_accounts", &lan_record_step<&cash_cycle_movement_accounts>});
}

}  // namespace mq::cash_cycle
