// Printer setup, as other units meet it: the unit's commands and its start-up
// steps (the stored character set, the printers port every printing command
// takes), and the printer of a document role. Its other settings, lookups and
// receipts are in operations.hpp, for the unit alone.
#pragma once

#include <optional>
#include <string_view>

#include "core/result.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace db {
class Conn;
}
namespace startup {
class StartupSteps;
}

namespace printer {

void register_printer(command::CommandTable& t);
void register_printer_startup(startup::StartupSteps& steps);

struct PrinterSettingsData;  // records.hpp
using PrinterTarget = PrinterSettingsData;

// The printer of a document role ("ticket", "precuenta"; any other role is
// the general printer); none when nothing names a printer. Runs on the
// connection the caller holds.
Result<std::optional<PrinterTarget>> resolve_role_printer_target(db::Conn& c, std::string_view role);

}  // namespace printer
}  // namespace mq
