// The comanda of a delivery platform's order printed on an area the user
// chose, when its own routing found none.
#include <algorithm>

#include "commands/printing/printer/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {
namespace {

// The order's area printers, then this machine's main printer as area 0.
Result<std::vector<ComandaPrinterOption>> list_pedidosya_printer_options(db::Conn& c, std::int64_t empresa_id,
                                                                        std::optional<std::int64_t> warehouse_id) {
  // An order without warehouse is asked for as warehouse 0.
  auto options = TRY(list_comanda_mappings(c, empresa_id, warehouse_id.value_or(0)));
  const auto settings = TRY(load_printer_settings(c));
  // The main printer is offered only if one is configured. Its id 0 is the mark pedidosya_target
  // tests for, so the two must change together.
  if (!text::trim_unicode_space(settings.printer_name).empty()) {
    options.push_back({0, "Impresora principal de este equipo", settings.printer_name});
  }
  return options;
}

// The order of the caller's company a platform comanda belongs to. A failed
// read answers its error: it says nothing about the order.
Result<PedidosyaSaleRow> pedidosya_sale_scope(const RequestCtx& ctx, db::Conn& c, const ReceiptRecordViews& views,
                                              const std::string& sale_local_id) {
  // The view permission is asked before the sale is read, so a refusal tells nothing about the
  // order.
  TRY(ask_record_view(views.open_order, ctx, c, sale_local_id));
  auto scope = TRY(pedidosya_sale_row(c, sale_local_id, TRY(read_current_empresa_id(ctx, c))));
  // One message for an order that does not exist, belongs to another company, is deleted or
  // cancelled, or came from elsewhere.
  if (!scope) return Error{"Orden de PedidosYa no disponible en esta empresa."};
  return std::move(*scope);
}

// What the pick resolved to: direct says whether the comanda prints at once or goes back to the
// page.
struct PedidosyaTarget {
  PrinterTarget target;
  std::optional<std::int64_t> warehouse_id;
  bool direct = true;
};

// Takes company and warehouse from the order itself, checks the pick against the list built for
// them, and only then resolves it to a printer. An id that is not on that list is refused even if
// it has a mapping elsewhere.
Result<PedidosyaTarget> pedidosya_target(const RequestCtx& ctx, db::Conn& c, const ReceiptRecordViews& views,
                                         const std::string& sale_local_id, std::int64_t logical_printer_id) {
  const auto scope = TRY(pedidosya_sale_scope(ctx, c, views, sale_local_id));
  const auto options = TRY(list_pedidosya_printer_options(c, scope.empresa_id, scope.warehouse_id));
  if (std::none_of(options.begin(), options.end(), [logical_printer_id](const ComandaPrinterOption& o) {
        return o.logical_printer_id == logical_printer_id;
      })) {
    return Error{"La impresora elegida ya no est\u00e1 disponible para este pedido."};
  }
  // Id 0 has no mapping to look up: the machine's settings are the target, and it prints directly.
  if (logical_printer_id == 0) {
    auto settings = TRY(load_printer_settings(c));
    if (text::trim_unicode_space(settings.printer_name).empty()) {
      return Error{"La impresora elegida ya no est\u00e1 disponible."};
    }
    return PedidosyaTarget{std::move(settings), scope.warehouse_id, true};
  }
  auto mapped =
      TRY(find_mapping_by_logical_printer(c, logical_printer_id, scope.warehouse_id, StationBinding::Bound));
  if (!mapped) return Error{"La impresora elegida ya no est\u00e1 disponible."};
  // Read before the next line moves the mapping away.
  const bool direct = mapped->impresion_directa;
  return PedidosyaTarget{std::move(*mapped), scope.warehouse_id, direct};
}

}  // namespace

// No matching order is an empty value, and only a failed read is an error. The origin is compared
// trimmed and in lower case, so " PedidosYa " matches; a null statut does not, because NULL NOT IN
// (...) is not true in SQL.
Result<std::optional<PedidosyaSaleRow>> pedidosya_sale_row(db::Conn& c, std::string_view sale_local_id,
                                                           std::int64_t empresa_id) {
  auto row = db::read_record<PedidosyaSaleRow>(
      c,
      "SELECT empresa_id, warehouse_id FROM sales WHERE local_id=?1 AND empresa_id=?2 "
      "AND lower(trim(origin))='pedidosya' AND deleted_at IS NULL AND lower(statut) NOT IN ('cancelled','rejected')",
      {std::string(sale_local_id), empresa_id});
  if (!row.ok()) return db::db_error("Error leyendo la orden de PedidosYa", row.error());
  return row;
}

// Goes through the same scope check and list as the printing, so what is offered here is what
// pedidosya_target accepts while the data stays the same.
Result<std::vector<ComandaPrinterOption>> list_pedidosya_comanda_printers(const RequestCtx& ctx, db::Database& db,
                                                                          ReceiptRecordViews& views,
                                                                          const std::string& sale_local_id) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  const auto scope = TRY(pedidosya_sale_scope(ctx, c, views, sale_local_id));
  return list_pedidosya_printer_options(c, scope.empresa_id, scope.warehouse_id);
}

// Resolves the pick and localises the time under one read hold, then either prints or hands the
// comanda back for the page to deal with.
Result<PrintOrderResult> print_pedidosya_unrouted(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                                  PrinterPort& port, const std::string& sale_local_id,
                                                  std::int64_t logical_printer_id, ComandaData comanda,
                                                  std::optional<bool> force_direct) {
  PedidosyaTarget chosen;
  {
    // Checked by hand instead of with TRY so that each failure before printing carries the
    // kPedidosyaNotSent prefix.
    auto held = db.read();
    if (!held.ok()) return Error{std::string(kPedidosyaNotSent) + held.error().message};
    auto& c = held->conn();
    auto target = pedidosya_target(ctx, c, views, sale_local_id, logical_printer_id);
    if (!target.ok()) return Error{std::string(kPedidosyaNotSent) + target.error().message};
    chosen = std::move(*target);
    if (comanda.fecha_hora) {
      auto zone = datetime::read_company_timezone(c);
      if (!zone.ok()) return Error{std::string(kPedidosyaNotSent) + zone.error().message};
      comanda.fecha_hora = datetime::format_local_datetime(*zone, *comanda.fecha_hora);
    }
  }
  PrintOrderResult result;
  // force_direct can only turn direct printing on: false or absent leaves the decision to the
  // area's own setting.
  if (force_direct.value_or(false) || chosen.direct) {
    TRY(print_comanda_copies(port, comanda, chosen.target, chosen.target.comanda_copies));
    // Counts the comanda once, however many copies came out.
    result.printed = 1;
    return result;
  }
  // Nothing was printed: the comanda goes back with the chosen area, warehouse and printer name,
  // so the choice need not be made again.
  result.manual_comandas.push_back(
      {std::nullopt, std::move(comanda), logical_printer_id, chosen.warehouse_id, chosen.target.printer_name});
  return result;
}

}  // namespace mq::printer
