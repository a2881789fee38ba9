// The sale ticket on the receipt printer, and the same ticket as HTML: the
// ticket unit lays it out, the printer unit picks the printer and the drawer.
#include "commands/printer/printer.hpp"
#include "commands/printer/records.hpp"
#include "commands/sale_documents/operations.hpp"
#include "commands/ticket/ticket.hpp"
#include "core/db/database.hpp"
#include "escpos/builder.hpp"
#include "platform/printers.hpp"

namespace mq::sale_documents {

Result<void> print_sale_ticket(const RequestCtx&, db::Database& db, platform::PrinterPort& port,
                               const std::string& sale_local_id) {
  printer::PrinterTarget target;
  std::vector<std::uint8_t> pulse;
  ticket::SaleTicketData data;
  {
    auto guard = db.lock();
    auto found = TRY(printer::resolve_role_printer_target(guard.conn(), "ticket"));
    if (!found) return Error{"No hay impresora configurada"};
    target = std::move(*found);
    data = TRY(ticket::load_sale_ticket_data(guard, sale_local_id));
    pulse = TRY(printer::receipt_drawer_pulse(guard.conn()));
  }
  const auto bytes = ticket::render_sale_ticket_escpos(data, printer::target_print_geometry(target));
  return printer::print_raw_with_prefix(port, pulse, target.printer_name, bytes);
}

Result<std::string> build_sale_ticket_html(const RequestCtx&, db::Database& db, const std::string& sale_local_id) {
  auto guard = db.lock();
  const auto data = TRY(ticket::load_sale_ticket_data(guard, sale_local_id));
  return ticket::render_sale_ticket_html(data);
}

}  // namespace mq::sale_documents
