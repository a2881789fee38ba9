// Printer setup, as other units meet it: the unit's commands and its start-up
// steps (the stored character set, the printers port every printing command
// takes), the printer of a document role, and a raw job sent to it with
// the drawer pulse ahead. Its other settings, lookups and
// receipts are in operations.hpp, for the unit alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mq {
namespace command {
class CommandTable;
}
namespace db {
class Conn;
}
namespace escpos {
struct PrintGeometry;
}
namespace platform {
class PrinterPort;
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

// ESC p m 50 50 when the drawer is enabled, nothing otherwise.
Result<std::vector<std::uint8_t>> receipt_drawer_pulse(db::Conn& c);

// Row 1 of printer_settings, or the defaults when it is missing or a value
// has the wrong storage class. Never creates the row.
Result<PrinterSettingsData> load_printer_settings(db::Conn& c);

// The print geometry of a resolved printer.
escpos::PrintGeometry target_print_geometry(const PrinterTarget& t);

// One raw job: the prefix (the drawer pulse, or nothing) then the document.
Result<void> print_raw_with_prefix(platform::PrinterPort& port, std::span<const std::uint8_t> prefix,
                                   std::string_view printer_name, std::span<const std::uint8_t> document);

}  // namespace printer
}  // namespace mq
