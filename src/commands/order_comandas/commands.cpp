/*
 * Puts two comanda printing commands in the table, both Sync: one is given the detail ids of a
 * sale, the other the lines themselves.
 */
#include "commands/order_comandas/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::order_comandas {

void register_order_comandas(command::CommandTable& t) {
  t.add(CMD("print_order_commands", Sync, print_order_commands, "saleLocalId", "detailLocalIds", "titulo",
            "esReimpresion"));
  t.add(CMD("print_comanda_lines",  Sync, print_comanda_lines,  "saleLocalId", "lines", "titulo"));
}

}  // namespace mq::order_comandas
