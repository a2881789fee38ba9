// Printer setup, as other units meet it: the unit's commands and its start-up
// steps (the stored character set, the printers port every printing command
// takes). Its settings, lookups and receipts are in operations.hpp, for the
// unit alone.
#pragma once

namespace mq {
namespace command {
class CommandTable;
}
namespace startup {
class StartupSteps;
}

namespace printer {

void register_printer(command::CommandTable& t);
void register_printer_startup(startup::StartupSteps& steps);

}  // namespace printer
}  // namespace mq
