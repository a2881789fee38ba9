// The sale ticket on the receipt printer, and the same ticket as HTML: the
// ticket unit lays it out, this unit picks the printer and the drawer.
#include "commands/printer/operations.hpp"
#include "commands/printer/receipt_frame.hpp"
#include "commands/ticket/ticket.hpp"
#include "core/db/database.hpp"

namespace mq::printer {

Result<void> print_sale_ticket(const RequestCtx&, db::Database& db, PrinterPort& port,
                               const std::string& sale_local_id) {
  PrinterTarget target;
  std::vector<std::uint8_t> pulse;
  ticket::SaleTicketData data;
  {
    auto guard = db.lock();
    auto found = TRY(resolve_role_printer_target(guard.conn(), "ticket"));
    if (!found) return Error{"No hay impresora configurada"};
    target = std::move(*found);
    data = TRY(ticket::load_sale_ticket_data(guard, sale_local_id));
    pulse = TRY(receipt_drawer_pulse(guard.conn()));
  }
  const auto bytes = ticket::render_sale_ticket_escpos(data, target_print_geometry(target));
  return print_raw_with_prefix(port, pulse, target.printer_name, bytes);
}

Result<std::string> build_sale_ticket_html(const RequestCtx&, db::Database& db, const std::string& sale_local_id) {
  auto guard = db.lock();
  const auto data = TRY(ticket::load_sale_ticket_data(guard, sale_local_id));
  return ticket::render_sale_ticket_html(data);
}

}  // namespace mq::printer
