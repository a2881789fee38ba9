/*
 * Binds the page's three print-log commands to their operations: the one that inserts rows is
 * added as Sync, the two that store nothing as Read.
 */
#include "commands/printing/print_log/operations.hpp"
#include "commands/printing/print_log/print_log.hpp"
#include "core/command/table.hpp"
#include "core/db/database.hpp"

namespace mq::print_log {

void register_print_log(command::CommandTable& t) {
  t.add(CMD("record_print_event", Sync, record_print_event, "event"));
  t.add(CMD("list_print_events",  Read, list_print_events,  "limit"));
  t.add(CMD("log_frontend",       Read, log_frontend,       "level", "scope", "message"));
}

}  // namespace mq::print_log
