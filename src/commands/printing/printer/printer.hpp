// Printer setup, as other units meet it: the unit's commands and its start-up
// steps (the stored character set, the printers port every printing command
// takes), the printer of a document role, and a raw job sent to it with
// the drawer pulse ahead; and the kitchen tickets (comandas) the order
// printing shares: the routing of one to its area's printer with its
// fallbacks, its layout and copies, and the queue of what was left
// unprinted for the page, each result queued all or none. Its other
// settings, lookups and receipts are in operations.hpp, for the unit alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/printers.hpp"

namespace mq {
class App;
class RequestCtx;
namespace command {
class CommandTable;
}
namespace db {
class Conn;
}
namespace escpos {
struct PrintGeometry;
}
namespace startup {
class StartupSteps;
}

namespace printer {

void register_printer(command::CommandTable& t);
void register_printer_startup(startup::StartupSteps& steps);

// Whether the acting user may see an expense, a purchase, a work order or an
// order by its local id: the decision of the unit that owns the kind, handed over by
// that unit at start (a managed state), since the receipts that print those
// records sit below their owners. Each receipt asks it before reading.
struct ReceiptRecordViews {
  using Decision = std::function<Result<void>(const RequestCtx&, db::Conn&, std::string_view)>;
  Decision expense;
  Decision purchase;
  Decision work_order;
  Decision open_order;  // a delivery platform's order, whose comanda prints here
};
// The program's one ReceiptRecordViews, made by the first unit that asks.
ReceiptRecordViews& receipt_record_views(App& app);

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
struct ComandaData;           // records.hpp
struct ComandaProducto;       // records.hpp
struct ComandaRoute;          // records.hpp
struct PrintOrderResult;      // records.hpp
struct UnroutedProduct;       // records.hpp

// Whether the comanda goes only to its own area's printer (a delivery
// platform's order) or may fall back on the remembered printer and the
// warehouse's only one.
enum class ComandaFallbacks { Allowed, OwnAreaOnly };

// The printer a comanda of an area (none: no area) goes to, from the printers
// the spooler lists; without one, the code saying why ("area_not_here",
// "no_area", "no_printers", "several_printers"). A failed read fails: a guess
// could send the comanda to another kitchen.
Result<ComandaRoute> route_comanda(db::Conn& c, const std::vector<std::string>& installed, std::int64_t empresa_id,
                                   std::optional<std::int64_t> area, std::int64_t warehouse_id,
                                   ComandaFallbacks fallbacks);

// One product line per product with the area's name read in the company:
// "send_failed" or "area_not_here" when an area was named, the code itself
// when not. An area without its row has no name; a failed read fails, as the
// lines are queued with the name.
Result<std::vector<UnroutedProduct>> logical_printer_name(db::Conn& c, std::int64_t empresa_id,
                                                          const std::vector<ComandaProducto>& productos,
                                                          std::optional<std::int64_t> area, std::string_view code);

// Renders once and sends max(copies, 1) jobs to the target's printer; the
// first failed send ends it (copies already sent stay printed).
Result<void> print_comanda_copies(platform::PrinterPort& port, const ComandaData& comanda, const PrinterTarget& target,
                                  std::int64_t copies);
// The same, answering the jobs answered printed while still under way (each
// with its scheduler's number and whether its printer had every byte), for
// the caller to follow to their end.
Result<std::vector<platform::Printers::RawJob>> print_comanda_jobs(platform::PrinterPort& port,
                                                                   const ComandaData& comanda,
                                                                   const PrinterTarget& target, std::int64_t copies);

// Queues each manual item and unrouted comanda of the result that has no
// `delivery_id` yet, one row each, all or none; the new row ids are written
// into the items only when every row is in. Runs in the caller's hold.
Result<void> queue_comanda_delivery(db::Conn& c, std::int64_t empresa_id, PrintOrderResult& result);

// One raw job: the prefix (the drawer pulse, or nothing) then the document.
Result<void> print_raw_with_prefix(platform::PrinterPort& port, std::span<const std::uint8_t> prefix,
                                   std::string_view printer_name, std::span<const std::uint8_t> document);

}  // namespace printer
}  // namespace mq
