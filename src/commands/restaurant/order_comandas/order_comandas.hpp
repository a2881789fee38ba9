// The kitchen tickets of a restaurant order, as other units meet them: one
// comanda per kitchen area sent to that area's printer, the ones no printer
// took or that wait for a printer choice handed back (and queued for the
// page, except a delivery platform's). A paired terminal's comandas print
// here too; the page learns of what they left in the queue by an event.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/request_ctx.hpp"
#include "core/json/json_fwd.hpp"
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
namespace startup {
class StartupSteps;
}

namespace order_comandas {

struct ComandaAreaGroup;  // records.hpp

void register_order_comandas(command::CommandTable& t);
void register_order_comandas_startup(startup::StartupSteps& steps);
// The programs' follower of comanda jobs answered printed while still under
// way (tests' start-ups leave it out and run its passes themselves).
void register_comanda_job_follower_startup(startup::StartupSteps& steps);

// Where the notice of a terminal's comandas left in this desktop's queue
// goes: the page's event hub in the window program, nowhere by default.
using PageEventSink = std::function<Result<void>(std::string_view event, const json::Json& payload)>;

// The page's side of the comanda queue, a managed state.
class ComandaDeliveryEvents {
 public:
  // An empty function disconnects.
  void set_sink(PageEventSink sink);
  // "comanda-delivery" with {"pending": true}; an error when no page is
  // connected or the sink refuses.
  Result<void> notify_pending();

 private:
  std::mutex m_mutex;
  PageEventSink m_sink;  // guarded by m_mutex
};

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
