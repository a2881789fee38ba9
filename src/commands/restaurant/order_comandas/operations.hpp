// The order comandas' own operations: the order's lines read into area
// groups, and the commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/printing/printer/records.hpp"
#include "commands/restaurant/order_comandas/order_comandas.hpp"
#include "commands/restaurant/order_comandas/records.hpp"
#include "core/command/gate.hpp"
#include "core/command/table.hpp"
#include "core/db/conn.hpp"
#include "core/json/json.hpp"
#include "platform/printers.hpp"

namespace mq::order_comandas {

// Appends the product to its area's group, groups in order of first
// appearance (one group for every line without area).
void add_to_area(std::vector<ComandaAreaGroup>& groups, std::optional<std::int64_t> area,
                 printer::ComandaProducto product);

// The order's lines (all, or those selected by local id) as one group per
// area, lines without area first, then by area id. A delivery platform's
// order whose lines carry parent links prints each attached line as an
// extra of its main line; every other order prints its lines with their
// combo choices.
Result<std::vector<ComandaAreaGroup>> load_comanda_lines(db::Conn& c, std::string_view sale_local_id,
                                                         const std::optional<std::vector<std::string>>& detail_local_ids);

// The products of a delivery platform's order under one area (none: without
// area) that no printer takes, one per main line with the reason
// ("not_registered", "area_not_here", "no_printer"); with a selection, only
// the main lines it touches.
Result<std::vector<printer::UnroutedProduct>> load_pedidosya_comanda_lines(
    db::Conn& c, std::string_view sale_local_id, std::optional<std::int64_t> area,
    const std::optional<std::vector<std::string>>& detail_local_ids);

Result<printer::PrintOrderResult> print_order_commands(const RequestCtx& ctx, db::Database& db,
                                                       platform::PrinterPort& port, const std::string& sale_local_id,
                                                       std::optional<std::vector<std::string>> detail_local_ids,
                                                       std::optional<std::string> titulo,
                                                       std::optional<bool> es_reimpresion);

Result<printer::PrintOrderResult> print_comanda_lines(const RequestCtx& ctx, db::Database& db,
                                                      platform::PrinterPort& port, const std::string& sale_local_id,
                                                      std::vector<ComandaLine> lines, const std::string& titulo);

// The hand-off of a terminal's print: `payload` is {"empresa_id": the
// company, "result": the print's answer}. Keeps every comanda of the result
// not queued yet in this desktop's queue, then tells the page; a page that
// cannot be told is only logged, the comandas being stored already.
Result<void> enqueue_lan_comanda_delivery(db::Database& db, ComandaDeliveryEvents* events,
                                          const json::Json& payload);

// A terminal's print answer as the terminal receives it: what was left
// unprinted handed to the queue once, then "station_delivered" true.
Result<json::Json> build_comanda_routing_result(db::Database& db, ComandaDeliveryEvents* events,
                                                json::Json result, std::int64_t empresa_id);

// Keeps the comanda, printed on jobs still under way, to be followed until
// the print server ends them; in the caller's hold.
Result<void> follow_comanda_jobs_later(db::Conn& c, std::int64_t empresa_id, const printer::UnroutedComanda& item,
                                       const std::vector<int>& jobs);
// One pass over the followed comandas: those whose every job completed are
// done, each whose job was aborted or cancelled is queued for the cashier
// once (and the page told); a job the print server cannot answer about now is
// asked again at the next pass. Its database work passes the command gate.
// Answers how many were queued.
Result<std::int64_t> follow_comanda_jobs(command::Gate& gate, db::Database& db, platform::Printers& printers,
                                         ComandaDeliveryEvents* events);

Result<json::Json> lan_print_order_commands(const command::LanCall& call);
Result<json::Json> lan_print_comanda_lines(const command::LanCall& call);

}  // namespace mq::order_comandas
