// The printer setup's records as the page sends and reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/catalog/combos/records.hpp"  // ComandaExtra
#include "core/json/record.hpp"
#include "escpos/builder.hpp"

namespace mq::printer {

// The general settings of row 1, and the shape of every printer target: the
// printer a document goes to with its geometry and copies.
struct PrinterSettingsData {
  std::string printer_name;
  std::int64_t paper_width_mm = 80;
  double content_width_mm = 72.0;
  double margin_top_mm = 0.0;
  double margin_right_mm = 0.0;
  double margin_bottom_mm = 0.0;
  double margin_left_mm = 0.0;
  std::int64_t scale_percent = 100;
  std::string document_format = "ticket";
  std::string a4_printer_name;
  bool auto_print_sales = false;
  bool auto_print_cash_movements = false;
  bool auto_print_expenses = false;
  std::int64_t comanda_copies = 1;
  std::int64_t precuenta_copies = 1;
  std::int64_t ticket_copies = 1;
  bool impresion_directa = true;
};
constexpr auto json_record(const PrinterSettingsData*) {
  using R = PrinterSettingsData;
  return json::record_of<R>(
      "PrinterSettingsData", json::member<&R::document_format>().or_default("ticket"),
      json::member<&R::a4_printer_name>().or_default(""), json::member<&R::comanda_copies>().or_default(1),
      json::member<&R::precuenta_copies>().or_default(1), json::member<&R::ticket_copies>().or_default(1),
      json::member<&R::impresion_directa>().or_default(true));
}
using PrinterTarget = PrinterSettingsData;

// One row of printer_mappings_local: where an area prints, per warehouse and
// use. The names are for the list only; a save ignores them and the id.
struct PrinterMappingData {
  std::optional<std::int64_t> id;
  std::int64_t logical_printer_id = 0;
  std::string os_printer_name;
  std::int64_t paper_width_mm = 80;
  double content_width_mm = 72.0;
  double margin_top_mm = 0.0;
  double margin_right_mm = 0.0;
  double margin_bottom_mm = 0.0;
  double margin_left_mm = 0.0;
  std::int64_t scale_percent = 100;
  std::optional<std::int64_t> warehouse_id;
  std::optional<std::string> tipo_impresora;
  std::optional<std::string> warehouse_name;
  std::optional<std::string> logical_printer_name;
  std::optional<bool> impresion_directa = true;
  std::int64_t copies = 1;
};
constexpr auto json_record(const PrinterMappingData*) {
  using R = PrinterMappingData;
  return json::record_of<R>(
      "PrinterMappingData", json::member<&R::id>(json::Presence::OptionalDefaulted),
      json::member<&R::warehouse_id>(json::Presence::OptionalDefaulted),
      json::member<&R::tipo_impresora>(json::Presence::OptionalDefaulted),
      json::member<&R::warehouse_name>(json::Presence::OptionalDefaulted),
      json::member<&R::logical_printer_name>(json::Presence::OptionalDefaulted),
      json::member<&R::impresion_directa>(json::Presence::Optional).or_default(std::optional<bool>(true)),
      json::member<&R::copies>().or_default(1));
}

struct CashDrawerSettings {
  bool enabled = false;
  std::int64_t pin = 2;
};
constexpr auto json_record(const CashDrawerSettings*) {
  return json::record_of<CashDrawerSettings>("CashDrawerSettings");
}

struct AutoPrintExclusions {
  bool sales = false;
  bool cash = false;
  bool expenses = false;
};
constexpr auto json_record(const AutoPrintExclusions*) {
  return json::record_of<AutoPrintExclusions>("AutoPrintExclusions");
}

struct PrintCharsetInfo {
  std::string charset;
  std::optional<std::int64_t> page;
};
constexpr auto json_record(const PrintCharsetInfo*) { return json::record_of<PrintCharsetInfo>("PrintCharsetInfo"); }

struct PrinterRoles {
  std::optional<std::int64_t> precuenta_logical_printer_id;
  std::optional<std::int64_t> ticket_logical_printer_id;
};
constexpr auto json_record(const PrinterRoles*) { return json::record_of<PrinterRoles>("PrinterRoles"); }

struct PrintPolicy {
  std::optional<bool> lan_direct_print;
  bool auto_when_configured = false;  // no automatic printing road in this system
  bool ticket_printer_configured = false;
  std::optional<bool> ticket_config_direct;
};
constexpr auto json_record(const PrintPolicy*) { return json::record_of<PrintPolicy>("PrintPolicy"); }

struct PrintGeometryInfo {
  double printable_width_mm = 0;
  double char_width_mm = 0;
  std::int64_t cols = 1;
  double content_width_mm = 0;
  double margin_left_mm = 0;
  double margin_right_mm = 0;
  std::int64_t margin_top_lines = 0;
  std::int64_t margin_bottom_lines = 0;
  double line_height_mm = 25.4 / 6.0;
};
constexpr auto json_record(const PrintGeometryInfo*) { return json::record_of<PrintGeometryInfo>("PrintGeometryInfo"); }

struct PrinterHardwareConfig {
  std::string printer_name;
  std::string paper_name;
  double width_mm = 0;
  double height_mm = 0;
  bool is_landscape = false;
  double hard_margin_left_mm = 0;
  double hard_margin_top_mm = 0;
  double printable_width_mm = 0;
  double printable_height_mm = 0;
};
constexpr auto json_record(const PrinterHardwareConfig*) {
  return json::record_of<PrinterHardwareConfig>("PrinterHardwareConfig");
}

// The request of the expense, purchase and cash movement receipts: the
// local id of the record, also accepted as "localId" (both together are
// refused). One reader serves the three; only the name in a decoding error
// differs.
template <class Kind>
struct LocalIdRequest {
  std::string local_id;
};
template <class Kind>
constexpr auto json_record(const LocalIdRequest<Kind>*) {
  using R = LocalIdRequest<Kind>;
  return json::record_of<R>(Kind::kRecordName, json::member<&R::local_id>().alias("localId"));
}
struct ExpenseReceiptKind {
  static constexpr std::string_view kRecordName = "PrintExpenseRequest";
};
struct PurchaseReceiptKind {
  static constexpr std::string_view kRecordName = "PrintPurchaseRequest";
};
struct CashMovementReceiptKind {
  static constexpr std::string_view kRecordName = "PrintCashMovementRequest";
};
using PrintExpenseRequest = LocalIdRequest<ExpenseReceiptKind>;
using PrintPurchaseRequest = LocalIdRequest<PurchaseReceiptKind>;
using PrintCashMovementRequest = LocalIdRequest<CashMovementReceiptKind>;

}  // namespace mq::printer

namespace mq::escpos {

constexpr auto json_record(const TicketPreviewLine*) { return json::record_of<TicketPreviewLine>("PreviewLine"); }

}  // namespace mq::escpos

namespace mq::printer {

// One product line of a kitchen ticket (comanda). The array form holds the
// keys in this order; the last three may be left off.
struct ComandaProducto {
  double cantidad = 0;
  std::string nombre;
  std::optional<std::string> nota;
  std::optional<std::string> modificador;
  std::vector<combos::ComandaExtra> adicionales;
  std::vector<combos::ComandaExtra> variantes;
  bool anulado = false;  // the line takes `cantidad` units back
};
constexpr auto json_record(const ComandaProducto*) {
  using R = ComandaProducto;
  return json::record_of<R>("ComandaProducto", json::member<&R::adicionales>(json::Presence::Defaulted),
                            json::member<&R::variantes>(json::Presence::Defaulted),
                            json::member<&R::anulado>(json::Presence::Defaulted));
}

// One kitchen ticket: the header of the order and the lines of one area.
// Written with every key, none as null; the array form holds the first
// eight always (none as null), the last four may be left off.
struct ComandaData {
  std::optional<std::string> order_note;
  std::string tipo_orden;
  std::optional<std::string> fecha_hora;
  std::optional<std::string> mesa_nombre;
  std::optional<std::string> mesa_espacio;
  std::optional<std::string> cliente_nombre;
  std::optional<std::string> usuario_nombre;
  std::vector<ComandaProducto> productos;
  std::optional<std::string> titulo;
  std::optional<bool> es_baja;
  std::optional<bool> es_reimpresion;
  std::optional<std::string> plataforma;
};
constexpr auto json_record(const ComandaData*) {
  using R = ComandaData;
  return json::record_of<R>("ComandaData", json::member<&R::titulo>(json::Presence::OptionalDefaulted),
                            json::member<&R::es_baja>(json::Presence::OptionalDefaulted),
                            json::member<&R::es_reimpresion>(json::Presence::OptionalDefaulted),
                            json::member<&R::plataforma>(json::Presence::OptionalDefaulted));
}

// One product line of a comanda that was not printed, with the reason
// ("no_area", "area_not_here", "no_printers", "several_printers",
// "send_failed", "no_printer", "not_registered").
struct UnroutedProduct {
  std::string name;
  std::string reason;
  std::optional<std::string> area_name;
};
constexpr auto json_record(const UnroutedProduct*) { return json::record_of<UnroutedProduct>("UnroutedProduct"); }

// A comanda no printer took. `delivery_id` is its queue row once queued.
struct UnroutedComanda {
  std::optional<std::string> delivery_id;
  ComandaData comanda;
  std::vector<UnroutedProduct> products;
  std::optional<std::int64_t> warehouse_id;
  bool print_intent = false;  // a printer was chosen and the send failed
  std::optional<std::string> failed_printer;
  // Said to the cashier when the kitchen's printer had begun to take the
  // ticket before its job ended: all or part may be on paper already.
  std::optional<std::string> warning;
};
constexpr auto json_record(const UnroutedComanda*) {
  using R = UnroutedComanda;
  return json::record_of<R>("UnroutedComanda",
                            json::member<&R::delivery_id>(json::Presence::OptionalDefaulted).left_out_when_absent(),
                            json::member<&R::print_intent>(json::Presence::Defaulted),
                            json::member<&R::failed_printer>(json::Presence::OptionalDefaulted).left_out_when_absent(),
                            json::member<&R::warning>(json::Presence::OptionalDefaulted).left_out_when_absent());
}

// The warning of a queued comanda whose ticket the kitchen's printer had
// begun to take before its job ended.
inline constexpr std::string_view kMayBePrintedWarning =
    "Puede que ya se haya impreso en cocina: confirma antes de reimprimir";

// A comanda routed to a printer that is not set for direct printing: handed
// back to be placed by hand.
struct ManualComandaItem {
  std::optional<std::string> delivery_id;
  ComandaData comanda;
  std::optional<std::int64_t> logical_printer_id;
  std::optional<std::int64_t> warehouse_id;
  std::string os_printer_name;
};
constexpr auto json_record(const ManualComandaItem*) {
  using R = ManualComandaItem;
  return json::record_of<R>("ManualComandaItem",
                            json::member<&R::delivery_id>(json::Presence::OptionalDefaulted).left_out_when_absent());
}

// The outcome of printing the comandas of an order.
struct PrintOrderResult {
  std::vector<UnroutedComanda> unrouted;
  std::uint32_t printed = 0;
  std::uint32_t skipped_no_printer = 0;  // one per unrouted comanda
  std::uint32_t missing_printer = 0;     // of those, the ones with no printer at all
  std::vector<ManualComandaItem> manual_comandas;
};
constexpr auto json_record(const PrintOrderResult*) {
  using R = PrintOrderResult;
  return json::record_of<R>("PrintOrderResult", json::member<&R::unrouted>(json::Presence::Defaulted),
                            json::member<&R::manual_comandas>(json::Presence::Defaulted));
}

// One entry of the queue of comandas left for the page.
struct PendingComandaDelivery {
  std::string id;
  PrintOrderResult result;
};
constexpr auto json_record(const PendingComandaDelivery*) {
  return json::record_of<PendingComandaDelivery>("PendingComandaDelivery");
}

// One area printer offered for a comanda; area 0 is this machine's main
// printer.
struct ComandaPrinterOption {
  std::int64_t logical_printer_id = 0;
  std::string logical_name;
  std::string physical_name;
};
constexpr auto json_record(const ComandaPrinterOption*) {
  return json::record_of<ComandaPrinterOption>("ComandaPrinterOption");
}

// The printer picked for a comanda: an area, or a printer by name.
struct ComandaPrinterChoice {
  std::optional<std::int64_t> logical_printer_id;
  std::optional<std::string> os_printer_name;
};
constexpr auto json_record(const ComandaPrinterChoice*) {
  return json::record_of<ComandaPrinterChoice>("ComandaPrinterChoice");
}

// The printers offered for a comanda handed back: the area printers, or,
// when there is none, the printers installed on this machine.
struct ComandaPrinterChoices {
  std::vector<ComandaPrinterOption> comandas;
  std::vector<std::string> windows;
};
constexpr auto json_record(const ComandaPrinterChoices*) {
  return json::record_of<ComandaPrinterChoices>("ComandaPrinterChoices");
}

// Where one comanda goes: a printer, or the code saying why none.
struct ComandaRoute {
  std::optional<PrinterSettingsData> target;
  std::string code;
};

// A delivery platform's order as its comanda commands read it.
struct PedidosyaSaleRow {
  std::int64_t empresa_id = 0;
  std::optional<std::int64_t> warehouse_id;
};
constexpr auto json_record(const PedidosyaSaleRow*) { return json::record_of<PedidosyaSaleRow>("PedidosyaSaleRow"); }

}  // namespace mq::printer
