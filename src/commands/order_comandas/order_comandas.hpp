// The kitchen tickets of a restaurant order, as other units meet them: one
// comanda per kitchen area sent to that area's printer, the ones no printer
// took or that wait for a printer choice handed back (and queued for the
// page, except a delivery platform's).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace db {
class Database;
}
namespace platform {
class PrinterPort;
}
namespace printer {
struct PrintOrderResult;
}

namespace order_comandas {

struct ComandaAreaGroup;  // records.hpp

void register_order_comandas(command::CommandTable& t);

// Prints the comandas of the order: its own lines (all, or the selected ones;
// an empty selection does nothing) or the given groups. Sends with the lock
// released and queues what was not printed, all or none.
Result<printer::PrintOrderResult> print_order_comandas(const RequestCtx& ctx, db::Database& db,
                                                       platform::PrinterPort& port, const std::string& sale_local_id,
                                                       const std::optional<std::vector<std::string>>& detail_local_ids,
                                                       const std::optional<std::string>& titulo,
                                                       std::optional<bool> es_reimpresion,
                                                       const std::optional<std::vector<ComandaAreaGroup>>& groups);

}  // namespace order_comandas
}  // namespace mq
