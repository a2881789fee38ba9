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
struct ComandaData;           // records.hpp
struct ComandaProducto;       // records.hpp
struct ComandaPrinterChoice;  // records.hpp
struct ComandaPrinterOption;  // records.hpp
struct ComandaRoute;          // records.hpp
struct PedidosyaSaleRow;      // records.hpp
struct PrintOrderResult;      // records.hpp
struct UnroutedProduct;       // records.hpp

// An unbound station (no warehouse of its own) lets a blank mapping hide
// older ones and sees the areas of every warehouse when asked for warehouse 0.
enum class StationBinding { Bound, Unbound };

// The comanda printer of an area for a warehouse (none counting as 0).
Result<std::optional<PrinterTarget>> find_mapping_by_logical_printer(db::Conn& c, std::int64_t logical_printer_id,
                                                                     std::optional<std::int64_t> warehouse_id,
                                                                     StationBinding binding);

// The geometry of a printer chosen by name: its newest mapping (name compared
// trimmed and ASCII case folded), else the general settings under the name
// exactly as given.
Result<PrinterTarget> find_mapping_by_os_printer(db::Conn& c, std::string_view os_printer_name);

// Copies of a comanda on that printer (1..5); none when no comanda mapping
// names it.
Result<std::optional<std::int64_t>> comanda_copies_for_printer(db::Conn& c, std::string_view os_printer_name,
                                                               std::optional<std::int64_t> logical_printer_id,
                                                               std::int64_t warehouse_id);

// The comanda printers serving a warehouse (0: every one), one per area:
// the company's own areas first, then by name, within an area the
// warehouse's own mapping before the shared one, then the newest.
Result<std::vector<ComandaPrinterOption>> list_comanda_printer_targets(db::Conn& c, std::int64_t empresa_id,
                                                                       std::optional<std::int64_t> warehouse_id);

// The comanda mappings of the company's own areas with a printer, for every
// warehouse or this one (0: only those for every warehouse), one per area by
// area name: the warehouse's own mapping first, then the newest.
Result<std::vector<ComandaPrinterOption>> list_comanda_mappings(db::Conn& c, std::int64_t empresa_id,
                                                                std::int64_t warehouse_id);

// The printer remembered for comandas without area; none when nothing
// readable is stored. A failed read fails: a guess could send the comanda
// to another kitchen.
Result<std::optional<ComandaPrinterChoice>> read_unassigned_comanda_printer(db::Conn& c);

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

// One product line per product with the area's name: "send_failed" or
// "area_not_here" when an area was named, the code itself when not.
std::vector<UnroutedProduct> collect_unrouted_products(const std::vector<ComandaProducto>& productos, bool area_named,
                                                       std::string_view code,
                                                       const std::optional<std::string>& area_name);
// The same, the area's name read in the company (a failed read leaves it out:
// it decides nothing).
std::vector<UnroutedProduct> logical_printer_name(db::Conn& c, std::int64_t empresa_id,
                                                  const std::vector<ComandaProducto>& productos,
                                                  std::optional<std::int64_t> area, std::string_view code);

// A delivery platform's order of the company that is neither deleted,
// cancelled nor rejected; none otherwise.
Result<std::optional<PedidosyaSaleRow>> pedidosya_sale_row(db::Conn& c, std::string_view sale_local_id,
                                                           std::int64_t empresa_id);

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
