#include "commands/fiscal/invoice_queue/invoice_queue.hpp"
#include "commands/fiscal/invoice_queue/operations.hpp"
#include "commands/printing/a4/a4.hpp"
#include "core/command/lan_step.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::invoice_queue {

void register_invoice_queue(command::CommandTable& t) {
  t.add(CMD("invoice_queue_count",   Read,  invoice_queue_count));
  t.add(CMD("process_invoice_queue", Async, process_invoice_queue));
  using command::lan_no_args_step;
  t.add_lan({"invoice_queue_count", &command::lan_no_args_step<&invoice_queue_count>});
}

}  // namespace mq::invoice_queue
