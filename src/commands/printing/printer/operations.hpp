// The printer unit's own operations (not for other units): the station's
// printer settings and mappings, the printer, geometry and copies of each
// document, the drawer pulse, the stored character set and its start-up load,
// the diagnostic and test tickets, and the receipts of stored records (an
// expense, a cash movement, a purchase, a work order) as ESC/POS jobs, 80 mm
// HTML pages and A4 documents. A comanda printed on the printer the user
// picked is remembered on request; a delivery platform's comanda goes to the
// area chosen for it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/printing/printer/printer.hpp"
#include "commands/printing/printer/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/db/conn.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "platform/printers.hpp"

namespace mq {
namespace db {
class Database;
}

namespace printer {

using platform::PrinterPort;

// --- Lookups for every printing path of the unit. Each runs on the
// connection the caller holds; an unreadable stored value counts as absent
// (the defaults, or the next step), a failing statement fails the lookup with
// its context.

// "ticket": what a record or row without a format means.
std::string default_document_format();

// The warehouse this station prints for; 0 (every warehouse) when none.
Result<std::int64_t> station_warehouse_id(db::Conn& c);

// Whether the signed-in company works in restaurant mode: yes without a
// session row, or when its business types or the pos_restaurante permission
// say so.
Result<bool> is_restaurant_company(db::Conn& c);


// Drawer settings of row 1: off and pin 2 when missing or unreadable; a
// stored pin other than 5 reads as 2.
Result<CashDrawerSettings> read_cash_drawer_settings(db::Conn& c);


// --- Commands.

Result<PrinterSettingsData> get_printer_settings(const RequestCtx& ctx, db::Database& db);
Result<void> save_printer_settings(const RequestCtx& ctx, db::Database& db, PrinterSettingsData settings);
Result<PrinterTarget> resolve_receipt_printer(const RequestCtx& ctx, db::Database& db);
Result<PrinterTarget> resolve_role_printer(const RequestCtx& ctx, db::Database& db, const std::string& role);

Result<std::vector<PrinterMappingData>> get_printer_mappings(const RequestCtx& ctx, db::Database& db);
Result<void> save_printer_mapping(const RequestCtx& ctx, db::Database& db, PrinterMappingData mapping);
Result<void> delete_printer_mapping(const RequestCtx& ctx, db::Database& db, std::int64_t id);

Result<CashDrawerSettings> get_cash_drawer_settings(const RequestCtx& ctx, db::Database& db);
Result<void> set_cash_drawer_settings(const RequestCtx& ctx, db::Database& db, bool enabled, std::int64_t pin);
Result<void> open_cash_drawer(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                              const std::optional<std::string>& printer_name, std::optional<std::uint32_t> pin);
Result<void> print_escpos_bytes(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                const std::string& printer_name, const std::string& bytes_base64,
                                std::optional<bool> open_drawer);
Result<AutoPrintExclusions> get_auto_print_exclusions(const RequestCtx& ctx, db::Database& db);
Result<void> set_auto_print_exclusions(const RequestCtx& ctx, db::Database& db, AutoPrintExclusions exclusions);

Result<PrinterRoles> get_printer_roles(const RequestCtx& ctx, db::Database& db);
Result<void> save_printer_roles(const RequestCtx& ctx, db::Database& db, std::optional<std::int64_t> precuenta_area,
                                std::optional<std::int64_t> ticket_area);
Result<PrintPolicy> get_print_policy(const RequestCtx& ctx, db::Database& db);
Result<void> role_direct_print(const RequestCtx& ctx, const std::string& role);
Result<void> set_lan_print_direct_preference(const RequestCtx& ctx, db::Database& db, bool enabled);

Result<PrintCharsetInfo> get_print_charset(const RequestCtx& ctx, db::Database& db);
Result<void> set_print_charset(const RequestCtx& ctx, db::Database& db, const std::string& charset,
                               std::optional<std::int64_t> page);

Result<PrintGeometryInfo> describe_print_geometry(const RequestCtx& ctx, PrinterSettingsData settings);
Result<std::vector<escpos::TicketPreviewLine>> preview_ticket_lines(const RequestCtx& ctx,
                                                                    PrinterSettingsData settings);
Result<void> print_test_ticket(const RequestCtx& ctx, PrinterPort& port, const std::string& printer_name,
                               PrinterSettingsData settings);

// A comanda on the general printer, with its comanda copies.
Result<void> print_comanda(const RequestCtx& ctx, db::Database& db, PrinterPort& port, ComandaData comanda);

std::string err_chosen_printer_unavailable();
// "[COMANDA_CHOOSE]" and the unrouted comanda's JSON, queued first when
// asked (a queueing failure is only logged); the failed printer is kept for
// a failed send only. An area whose name cannot be read answers that error.
Error comanda_choice_error(db::Conn& c, std::int64_t empresa_id, const ComandaData& comanda,
                           std::optional<std::int64_t> area, std::int64_t warehouse_id, std::string_view code,
                           std::optional<std::string> failed_printer, bool queue);
// A comanda for an area: a named installed printer, else the area's own
// mapping, else (PedidosYa) the general printer, all sent directly; else the
// fallbacks, whose failed send is offered for a choice.
Result<void> print_comanda_for_logical(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                       ComandaData comanda, std::optional<std::int64_t> logical_printer_id,
                                       std::optional<std::int64_t> warehouse_id,
                                       std::optional<std::string> os_printer_name, std::optional<bool> force_direct,
                                       std::optional<bool> test_print);

// A comanda on the printer the user picked (an area, or a printer by name),
// remembered for comandas without area when asked; a failure to remember
// after the print is only logged.
Result<void> print_comanda_to_choice(const RequestCtx& ctx, db::Database& db, PrinterPort& port, ComandaData comanda,
                                     std::optional<std::int64_t> warehouse_id, ComandaPrinterChoice choice,
                                     bool remember);
Result<void> clear_unassigned_comanda_printer(const RequestCtx& ctx, db::Database& db);
Result<std::optional<ComandaPrinterChoice>> get_unassigned_comanda_printer(const RequestCtx& ctx, db::Database& db);

// The printers the user may pick for a comanda: the area printers serving
// the warehouse, else (and only then) the printers installed here.
Result<ComandaPrinterChoices> list_comanda_printer_choices(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                                           std::optional<std::int64_t> warehouse_id);

// The printers a delivery platform's order may take its comanda on: the
// area printers of its warehouse, then the main printer as area 0.
Result<std::vector<ComandaPrinterOption>> list_pedidosya_comanda_printers(const RequestCtx& ctx, db::Database& db,
                                                                          ReceiptRecordViews& views,
                                                                          const std::string& sale_local_id);

// A delivery platform's comanda on the area chosen for it (0: the main
// printer): printed, or handed back as a manual item when the area's printer
// does not print directly and the page did not force it. Never queued.
// Its refusals before printing carry kPedidosyaNotSent: nothing was sent.
inline constexpr std::string_view kPedidosyaNotSent = "[PEDIDOSYA_NOT_SENT] ";
Result<PrintOrderResult> print_pedidosya_unrouted(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                                  PrinterPort& port, const std::string& sale_local_id,
                                                  std::int64_t logical_printer_id, ComandaData comanda,
                                                  std::optional<bool> force_direct);

// Whether an area's comanda mapping (else a printer's, by name) prints
// directly; true when neither is found.
Result<bool> is_comanda_direct_print(const RequestCtx& ctx, db::Database& db, std::optional<std::int64_t> logical_printer_id,
                                     std::optional<std::int64_t> warehouse_id,
                                     std::optional<std::string> os_printer_name);

// The queue of comandas left for the page: this company's pending entries,
// oldest first, and the confirmation of one (true only for the call that
// confirmed it).
Result<PendingComandaDelivery> read_pending_comanda_delivery(std::string id, std::string_view result_json);
Result<std::vector<PendingComandaDelivery>> list_pending_comanda_deliveries(const RequestCtx& ctx, db::Database& db);
Result<bool> acknowledge_comanda_delivery(const RequestCtx& ctx, db::Database& db, const std::string& id);

Result<std::vector<std::string>> list_system_printers(const RequestCtx& ctx, PrinterPort& port);
Result<PrinterHardwareConfig> get_printer_hardware_config(const RequestCtx& ctx, PrinterPort& port,
                                                          const std::string& printer_name);

// --- Receipts of stored records. Each reads under the lock and prints or
// renders after releasing it. The ESC/POS forms check the printer before the
// record; the HTML and A4 bodies are what the LAN road answers terminals.

// The expense, purchase and work-order receipts ask the owner's decision
// (ReceiptRecordViews) before they read the record.
Result<void> ask_record_view(const ReceiptRecordViews::Decision& decision, const RequestCtx& ctx, db::Conn& c,
                             std::string_view local_id);

Result<void> print_expense_ticket(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                  PrinterPort& port, PrintExpenseRequest request);
Result<std::string> build_expense_ticket_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                              PrintExpenseRequest request);
Result<std::string> build_expense_a4_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                          PrintExpenseRequest request);

Result<void> print_cash_movement_ticket(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                        PrintCashMovementRequest request);
Result<std::string> build_cash_movement_ticket_html(const RequestCtx& ctx, db::Database& db,
                                                    PrintCashMovementRequest request);
Result<std::string> build_cash_movement_a4_html(const RequestCtx& ctx, db::Database& db,
                                                PrintCashMovementRequest request);

Result<void> print_purchase_ticket(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                   PrinterPort& port, PrintPurchaseRequest request);
Result<std::string> build_purchase_ticket_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                               PrintPurchaseRequest request);
Result<std::string> build_purchase_a4_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                           PrintPurchaseRequest request);

// A non-blank printer name replaces the receipt printer's name and keeps its
// geometry.
Result<void> print_work_order_ticket(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                     PrinterPort& port, const std::string& local_id,
                                     const std::optional<std::string>& printer_name);
Result<std::string> build_work_order_ticket_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                                 const std::string& local_id);


struct PrintCharsetRow {
  std::optional<std::string> charset;
  std::optional<std::int64_t> page;
};
// A code page stored as anything but an integer reads as none.
constexpr auto json_record(const PrintCharsetRow*) {
  using R = PrintCharsetRow;
  return json::record_of<R>("PrintCharsetRow", json::member<&R::page>().as_lenient());
}

// Row 1 of printer_settings; none for both when it is missing, an error when
// it cannot be read.
Result<PrintCharsetRow> read_print_charset_settings(db::Conn& c);

// Sets the process-wide character set and code-page override from the
// stored row; an unreadable row leaves them as they are. Never fails.
void load_print_charset_state(db::Conn& c);

Result<void> print_charset_dump(const RequestCtx& ctx, PrinterPort& port, const std::string& printer_name,
                                std::int64_t paper_width_mm);
Result<void> print_charset_scan(const RequestCtx& ctx, PrinterPort& port, const std::string& printer_name,
                                std::int64_t paper_width_mm);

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

// One product line per product with the area's name: "send_failed" or
// "area_not_here" when an area was named, the code itself when not.
std::vector<UnroutedProduct> collect_unrouted_products(const std::vector<ComandaProducto>& productos, bool area_named,
                                                       std::string_view code,
                                                       const std::optional<std::string>& area_name);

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

// One queue row holding the result as given; answers its id.
Result<std::string> insert_pending_comanda_delivery(db::Conn& c, std::int64_t empresa_id,
                                                    const PrintOrderResult& result);

}  // namespace printer
}  // namespace mq
