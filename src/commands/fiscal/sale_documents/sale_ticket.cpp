// The sale ticket on the receipt printer, as HTML, and as ESC/POS bytes for a
// terminal's own printer: the ticket unit lays it out, the printer unit picks
// the printer, the geometry and the drawer.
#include "commands/fiscal/sale_documents/operations.hpp"
#include "commands/printing/printer/printer.hpp"
#include "commands/printing/printer/records.hpp"
#include "commands/selling/sales/sales.hpp"
#include "commands/selling/ticket/ticket.hpp"
#include "core/command/lan_args.hpp"
#include "core/db/database.hpp"
#include "core/text/base64.hpp"
#include "escpos/builder.hpp"
#include "platform/printers.hpp"

namespace mq::sale_documents {

namespace {

// A sale's ticket may give it its number: that number is kept only with every
// read of the ticket done, so a ticket refused leaves the sale as it was.
constexpr std::string_view kTicketRefContext = "Error guardando la referencia de la venta";

}  // namespace

Result<void> print_sale_ticket(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                               const std::string& sale_local_id) {
  printer::PrinterTarget target;
  std::vector<std::uint8_t> pulse;
  ticket::SaleTicketData data;
  {
    auto guard = db.lock();
    TRY(sales::require_sale_in_view(ctx, guard.conn(), sale_local_id));
    auto tx = TRY(guard.begin_immediate());
    auto found = TRY(printer::resolve_role_printer_target(guard.conn(), "ticket"));
    if (!found) return Error{"No hay impresora configurada"};
    target = std::move(*found);
    data = TRY(ticket::load_sale_ticket_data(guard, sale_local_id));
    pulse = TRY(printer::receipt_drawer_pulse(guard.conn()));
    TRY(tx.commit(kTicketRefContext));
  }
  const auto bytes = ticket::render_sale_ticket_escpos(data, printer::target_print_geometry(target));
  return printer::print_raw_with_prefix(port, pulse, target.printer_name, bytes);
}

Result<std::string> build_sale_ticket_html(const RequestCtx& ctx, db::Database& db, const std::string& sale_local_id) {
  auto guard = db.lock();
  TRY(sales::require_sale_in_view(ctx, guard.conn(), sale_local_id));
  auto tx = TRY(guard.begin_immediate());
  const auto data = TRY(ticket::load_sale_ticket_data(guard, sale_local_id));
  TRY(tx.commit(kTicketRefContext));
  return ticket::render_sale_ticket_html(data);
}

Result<json::Json> lan_render_sale_ticket_escpos(const command::LanCall& call) {
  const auto sale_local_id = command::lan_text_arg(call, "saleLocalId");
  if (!sale_local_id) return Error{"saleLocalId requerido"};
  auto* db = TRY(command::lan_database(call));
  ticket::SaleTicketData data;
  escpos::PrintGeometry geometry;
  {
    auto guard = db->lock();
    TRY(sales::require_sale_in_view(call.ctx, guard.conn(), *sale_local_id));
    auto tx = TRY(guard.begin_immediate());
    data = TRY(ticket::load_sale_ticket_data(guard, *sale_local_id));
    geometry = printer::target_print_geometry(TRY(printer::load_printer_settings(guard.conn())));
    TRY(tx.commit(kTicketRefContext));
  }
  json::Json answer = json::Json::object();
  answer["bytes_base64"] = text::base64_encode(ticket::render_sale_ticket_escpos(data, geometry));
  return answer;
}

}  // namespace mq::sale_documents
