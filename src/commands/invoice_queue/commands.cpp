#include "commands/a4/a4.hpp"
#include "commands/invoice_queue/invoice_queue.hpp"
#include "commands/invoice_queue/operations.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::invoice_queue {

void register_invoice_queue(command::CommandTable& t) {
  t.add(CMD("invoice_queue_count",   Sync,  invoice_queue_count));
  t.add(CMD("process_invoice_queue", Async, process_invoice_queue));
}

}  // namespace mq::invoice_queue
