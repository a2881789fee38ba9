// The document commands of quotations and returns: the record, the company
// and the logo switch are read on a read connection; a ticket is sent to the
// printer once it is given back.
#include "commands/printing/printer/printer.hpp"
#include "commands/printing/printer/records.hpp"
#include "commands/selling/quotation_return_screens/documents.hpp"
#include "commands/selling/quotation_return_screens/operations.hpp"
#include "commands/selling/quotation_return_screens/quotation_return_screens.hpp"
#include "commands/selling/quotations/quotations.hpp"
#include "commands/selling/returns/returns.hpp"
#include "core/db/database.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "escpos/builder.hpp"

namespace mq::quotation_return_screens {
namespace {

// Formats the record's date in the company's time zone. If the zone cannot be read the whole
// document fails, instead of showing a time in some other zone.
Result<std::string> document_date_text(db::Conn& c, std::string_view date) {
  return datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), date);
}

// Any role other than the ticket's is the general printer of the settings.
constexpr std::string_view kDocumentPrinterRole = "general";

// Everything a print needs once the database is no longer at hand: where to send it, what goes
// ahead of it and what it says.
struct TicketJob {
  printer::PrinterTarget target;
  std::vector<std::uint8_t> pulse;
  DocumentTicket ticket;
};

// The printer is resolved first, so without one nothing of the record is loaded. The loader gets
// the same connection, which keeps the whole job within the caller's guard.
template <class Load>
Result<TicketJob> read_ticket_job(db::Conn& c, bool with_pulse, Load&& load) {
  auto found = TRY(printer::resolve_role_printer_target(c, kDocumentPrinterRole));
  if (!found) return Error{"No hay impresora configurada"};
  TicketJob job;
  job.target = std::move(*found);
  // Stays empty unless asked for. Of the two print commands, the sale return's asks for the drawer
  // pulse and the quotation's does not.
  if (with_pulse) job.pulse = TRY(printer::receipt_drawer_pulse(c));
  job.ticket = TRY(load(c));
  return job;
}

// The ticket is laid out only now, for the geometry of the printer that was resolved, and needs no
// connection.
Result<void> send_ticket_job(platform::PrinterPort& port, const TicketJob& job) {
  const auto bytes = build_document_ticket_escpos(job.ticket, printer::target_print_geometry(job.target));
  return printer::print_raw_with_prefix(port, job.pulse, job.target.printer_name, bytes);
}

}  // namespace

Result<DocumentTicket> load_quotation_ticket(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // The loader below takes no request context and so cannot judge who is asking; this check has to
  // come before it. quotation_a4_html_on does the same.
  TRY(quotations::require_quotation_in_view(ctx, c, local_id));
  const QuotationDetail q = TRY(load_quotation_with_details(c, local_id));
  return quotation_ticket(q, load_company_doc_header(c), document_logo_enabled(c), TRY(document_date_text(c, q.date)));
}

Result<DocumentTicket> load_sale_return_ticket(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  // Here the loader receives the context itself, so no separate view check stands in front of it.
  const SaleReturnDetail r = TRY(load_sale_return_with_details(ctx, c, local_id));
  return return_ticket(r, load_company_doc_header(c), document_logo_enabled(c), TRY(document_date_text(c, r.date)));
}

// Takes a connection and leaves the guard to its caller, so it can run inside one that is already
// held.
Result<std::string> quotation_a4_html_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  TRY(quotations::require_quotation_in_view(ctx, c, local_id));
  const QuotationDetail q = TRY(load_quotation_with_details(c, local_id));
  return quotation_a4_html(q, load_quotation_a4_company(c), document_logo_enabled(c), TRY(document_date_text(c, q.date)));
}

Result<std::string> sale_return_a4_html_on(const RequestCtx& ctx, db::Conn& c, std::string_view local_id) {
  const SaleReturnDetail r = TRY(load_sale_return_with_details(ctx, c, local_id));
  return sale_return_a4_html(r, load_company_doc_header(c), TRY(document_date_text(c, r.date)));
}

Result<void> print_quotation_ticket(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                    std::string local_id) {
  // Declared outside the block so that it outlives the guard. The connection is given back before
  // anything is sent, and a slow or stuck printer does not hold it.
  TicketJob job;
  {
    auto guard = TRY(db.read());
    // Asked before the printer, so a record out of view is not told by it.
    TRY(quotations::require_quotation_in_view(ctx, guard.conn(), local_id));
    job = TRY(read_ticket_job(guard.conn(), false, [&](db::Conn& c) { return load_quotation_ticket(ctx, c, local_id); }));
  }
  return send_ticket_job(port, job);
}

Result<void> print_sale_return_ticket(const RequestCtx& ctx, db::Database& db, platform::PrinterPort& port,
                                      std::string local_id) {
  TicketJob job;
  {
    auto guard = TRY(db.read());
    // Asked ahead of read_ticket_job for the same reason as in the quotation's print: the missing
    // printer would otherwise be reported first.
    TRY(returns::require_return_in_view(ctx, guard.conn(), local_id));
    job = TRY(read_ticket_job(guard.conn(), true,
                              [&](db::Conn& c) { return load_sale_return_ticket(ctx, c, local_id); }));
  }
  return send_ticket_job(port, job);
}

// Uses the same loader as the print, so the preview and the paper start from the same ticket. No
// printer is looked up, so it works without one configured.
Result<std::string> build_quotation_ticket_html(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = TRY(db.read());
  return build_document_ticket_html(TRY(load_quotation_ticket(ctx, guard.conn(), local_id)));
}

Result<std::string> build_sale_return_ticket_html(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = TRY(db.read());
  return build_document_ticket_html(TRY(load_sale_return_ticket(ctx, guard.conn(), local_id)));
}

// The guard is held until the page is built, since the call reads and formats in one go.
Result<std::string> build_quotation_a4_html(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = TRY(db.read());
  return quotation_a4_html_on(ctx, guard.conn(), local_id);
}

Result<std::string> build_sale_return_a4_html(const RequestCtx& ctx, db::Database& db, std::string local_id) {
  auto guard = TRY(db.read());
  return sale_return_a4_html_on(ctx, guard.conn(), local_id);
}

}  // namespace mq::quotation_return_screens
