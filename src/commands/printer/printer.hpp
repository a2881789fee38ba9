// Printer setup, as other units meet it: the unit's commands and its start-up
// steps (the stored character set, the printers port every printing command
// takes), the printer of a document role, and a raw job sent to it with
// the drawer pulse ahead. Its other settings, lookups and
// receipts are in operations.hpp, for the unit alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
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

// --- Kitchen tickets (comandas).
struct ComandaData;       // records.hpp
struct PrintOrderResult;  // records.hpp

// A header text of a comanda as printed: trimmed, none when blank or a
// placeholder word ("sn", "null", "sin mesa", "sin nota", "undefined",
// "sin espacio", ASCII case ignored).
std::optional<std::string> clean_comanda_text(const std::optional<std::string>& text);

// The whole ESC/POS document of a comanda for the target's paper, in the
// process-wide character set. Reads no table.
std::vector<std::uint8_t> render_comanda_escpos(const ComandaData& comanda, const PrinterTarget& target);

// Renders once and sends max(copies, 1) jobs to the target's printer; the
// first failed send ends it (copies already sent stay printed).
Result<void> print_comanda_copies(platform::PrinterPort& port, const ComandaData& comanda, const PrinterTarget& target,
                                  std::int64_t copies);

// Queues each manual item and unrouted comanda of the result that has no
// `delivery_id` yet, one row each, all or none; the new row ids are written
// into the items only when every row is in. Runs in the caller's hold.
Result<void> queue_comanda_delivery(db::Conn& c, std::int64_t empresa_id, PrintOrderResult& result);

// One queue row holding the result as given; answers its id.
Result<std::string> insert_pending_comanda_delivery(db::Conn& c, std::int64_t empresa_id,
                                                    const PrintOrderResult& result);

// One raw job: the prefix (the drawer pulse, or nothing) then the document.
Result<void> print_raw_with_prefix(platform::PrinterPort& port, std::span<const std::uint8_t> prefix,
                                   std::string_view printer_name, std::span<const std::uint8_t> document);

}  // namespace printer
}  // namespace mq
