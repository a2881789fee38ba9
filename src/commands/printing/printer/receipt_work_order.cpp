// The work order ticket: ESC/POS (one copy, never the drawer) and the 80 mm
// HTML page, both read from the order by its local id.
#include <cmath>

#include <fmt/format.h>

#include "cloud/data_url.hpp"
#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_frame.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "commands/printing/printer/receipt_rows.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_read.hpp"

namespace mq::printer {
namespace {

// Prints a work order as ESC/POS bytes or renders it as a ticket HTML page. Both entry points ask
// views.work_order about the record and then fill one WorkOrderTicket through
// read_work_order_ticket, all under a single read guard; formatting starts after the guard has
// ended and works from that struct alone. The helpers for vehicle, quantity, balance and problem
// keep the two layouts in step, so a row added to one normally needs its twin in the other.
struct WorkOrderTicket {
  std::string company_name;
  // Absent both when the caller skipped the logo and when no row was found.
  std::optional<WorkOrderLogoRow> logo;
  WorkOrderPrintRow order;
  // The order's start date converted to company time for display; order.start_date keeps the
  // stored text.
  std::string start_date;
  WorkOrderDetailRow detail;
  // In currency units, already converted back from the cents summed in SQL.
  double deposits = 0;
  std::vector<WorkOrderLine> lines;
};

// The printed ticket asks for Read; the HTML page has no logo and uses Skip, which saves the query
// and its possible failure.
enum class WorkOrderLogo { Read, Skip };

// The company name, logo, vehicle, client and deposits only label the
// ticket: each is empty, absent or 0 without its row. A failed read refuses.
Result<WorkOrderTicket> read_work_order_ticket(db::Conn& c, const std::string& local_id, WorkOrderLogo logo) {
  // Puts the same sentence in front of any failed read. The return type follows the argument, so
  // one lambda serves results of different value types.
  const auto read = [](auto result) -> decltype(result) {
    if (!result.ok()) return db::db_error("Error leyendo la orden de trabajo", result.error());
    return result;
  };
  WorkOrderTicket t;
  // No session row leaves company_name empty, and both layouts then drop that line.
  auto name = read(db::read_one(c, "SELECT COALESCE(company_name, '') FROM auth_session WHERE id = 1", {},
                                [](const db::Stmt& s) { return db::read_text(s, 0); }));
  if (!name.ok()) return std::move(name).error();
  if (*name) t.company_name = std::move(**name);
  if (logo == WorkOrderLogo::Read) {
    auto row = read(work_order_logo_print_row(c));
    if (!row.ok()) return std::move(row).error();
    t.logo = std::move(*row);
  }
  // The one row the ticket cannot do without: its absence is an error, whereas the reads around it
  // leave defaults behind.
  auto order = read(work_order_print_row(c, local_id));
  if (!order.ok()) return std::move(order).error();
  if (!*order) return Error{"Orden de trabajo no encontrada"};
  t.order = std::move(**order);
  // Needs the order loaded above. A timezone failure is passed on with its own message, without
  // the sentence read() adds.
  t.start_date = datetime::format_local_datetime(TRY(datetime::read_company_timezone(c)), t.order.start_date);
  auto detail = read(work_order_detail_print_row(c, local_id));
  if (!detail.ok()) return std::move(detail).error();
  if (*detail) t.detail = std::move(**detail);
  // Adds whole cents, so 0.10 and 0.20 sum as 10 + 20 = 30 with no binary fraction error. SUM over
  // no rows is NULL, which COALESCE turns into 0.
  auto deposits = read(db::read_one(c,
                                    "SELECT COALESCE(SUM(money_cents(amount)), 0) FROM advance_transactions_local "
                                    "WHERE kind = 'deposit' AND reference_kind = 'work_order' AND reference_local_id = ?1",
                                    {local_id}, [](const db::Stmt& s) { return db::read_int(s, 0); }));
  if (!deposits.ok()) return std::move(deposits).error();
  if (*deposits) t.deposits = money::from_cents(**deposits);
  auto lines = work_order_print_lines(c, local_id);
  if (!lines.ok()) return Error{"Error: " + lines.error().message};
  t.lines = std::move(*lines);
  return t;
}

// Joins brand, model and year with single spaces, passing over missing or empty parts: no model
// and year 2015 gives "Marca 2015". With nothing to join the result is empty and callers leave the
// line out.
std::string work_order_vehicle(const WorkOrderDetailRow& d) {
  std::string out;
  const auto add = [&out](std::string_view part) {
    if (part.empty()) return;
    if (!out.empty()) out += ' ';
    out += part;
  };
  if (d.brand) add(*d.brand);
  if (d.model) add(*d.model);
  if (d.year) add(std::to_string(*d.year));
  return out;
}

// Whole quantities lose their decimals and the rest get two: 2.0 prints as 2, 1.5 as 1.50 and
// 0.333 as 0.33.
std::string work_order_quantity(double q) {
  if (q == std::trunc(q)) return fmt::format("{:.0f}", q);
  return fmt::format("{:.2f}", q);
}

// A total of 115 with deposits of 40 leaves 75; deposits of 130 would give -15, shown as 0.
double work_order_balance(const WorkOrderTicket& t) {
  const double balance = receipt_cents_sum({t.order.grand_total, -t.deposits});
  return balance > 0 ? balance : 0;
}

bool has_problem(const WorkOrderPrintRow& o) { return o.problem && !receipt_blank(*o.problem); }

constexpr std::string_view kSignatureLine = "_______________________";

}  // namespace

// printer_name is handed to the printer choice, which happens under the same guard as the reads,
// so a failure there stops the call before the order is read.
Result<void> print_work_order_ticket(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                     PrinterPort& port, const std::string& local_id,
                                     const std::optional<std::string>& printer_name) {
  PrinterTarget target;
  WorkOrderTicket t;
  {
    auto guard = TRY(db.read());
    TRY(ask_record_view(views.work_order, ctx, guard.conn(), local_id));
    target = TRY(choose_receipt_printer(guard.conn(), printer_name));
    t = TRY(read_work_order_ticket(guard.conn(), local_id, WorkOrderLogo::Read));
  }
  using escpos::printable_text;
  auto b = begin_receipt_document(target);
  // show_logo is tested for 0 only, so any other stored number shows the logo. The order of the
  // tests guards the two optionals.
  if (t.logo && t.logo->logo_url && t.logo->show_logo != 0) {
    const auto image = cloud::parse_data_url(*t.logo->logo_url);
    // A logo that yields no bytes is passed over along with its blank line, and the ticket still
    // prints.
    if (!image.bytes.empty()) {
      b.set_align(1);
      b.logo(image.bytes);
      b.newline();
    }
  }
  // Set again although the logo branch may have done it, since that branch does not always run.
  b.set_align(1);
  b.set_bold(1);
  b.set_size(2, 2);
  b.line("ORDEN DE TRABAJO");
  // Size, bold and alignment stay in force until changed, so the double size must end here or the
  // company name would print large too.
  b.set_size(1, 1);
  if (!t.company_name.empty()) b.line(printable_text(t.company_name));
  b.set_bold(0);
  b.line(fmt::format("OT-{}", t.order.number));
  b.set_align(0);
  b.separator();
  b.line("Fecha: " + printable_text(t.start_date));
  b.set_bold(1);
  b.line("Vehiculo: " + printable_text(t.detail.plate));
  b.set_bold(0);
  if (const auto vehicle = work_order_vehicle(t.detail); !vehicle.empty()) b.line(printable_text(vehicle));
  // std::round takes halves away from zero, while the format alone would round an exact half to
  // even: 12344.5 prints as 12345, not 12344.
  if (t.order.mileage_in) b.line(fmt::format("Km ingreso: {:.0f}", std::round(*t.order.mileage_in)));
  if (t.detail.client_name) b.line("Cliente: " + printable_text(*t.detail.client_name));
  b.line("Estado: " + printable_text(t.order.status));
  if (has_problem(t.order)) {
    b.separator();
    b.line("Problema reportado:");
    b.line(printable_text(*t.order.problem));
  }
  b.separator();
  b.set_bold(1);
  b.line("REPUESTOS Y SERVICIOS");
  b.set_bold(0);
  // Two lines per item, the description at the left and its amount at the right; the alignment
  // goes back to 0 so the next description starts at the left.
  for (const auto& line : t.lines) {
    b.line(fmt::format("{} x {}", work_order_quantity(line.quantity), printable_text(line.name)));
    b.set_align(2);
    b.line(receipt_money(line.total));
    b.set_align(0);
  }
  b.separator();
  b.set_align(2);
  b.line("Subtotal: " + receipt_money(t.order.sub_total));
  b.line("IVA: " + receipt_money(t.order.tax_net));
  b.set_bold(1);
  b.line("TOTAL: " + receipt_money(t.order.grand_total));
  b.set_bold(0);
  // Without deposits the balance would only repeat the total, so both lines are left out.
  if (t.deposits > 0) {
    b.line("Anticipos: -" + receipt_money(t.deposits));
    b.line("Saldo: " + receipt_money(work_order_balance(t)));
  }
  b.set_align(0);
  b.newline();
  b.newline();
  b.set_align(1);
  b.line(kSignatureLine);
  b.line("Firma del cliente");
  b.newline();
  b.line("Documento no tributario");
  b.cut();
  // Sends the document with no prefix, which is why no drawer pulse is read above. The builder is
  // spent after finish().
  return port.printers().print_raw_bytes(target.printer_name, std::move(b).finish());
}

Result<std::string> build_work_order_ticket_html(const RequestCtx& ctx, db::Database& db, ReceiptRecordViews& views,
                                                 const std::string& local_id) {
  WorkOrderTicket t;
  {
    auto guard = TRY(db.read());
    TRY(ask_record_view(views.work_order, ctx, guard.conn(), local_id));
    t = TRY(read_work_order_ticket(guard.conn(), local_id, WorkOrderLogo::Skip));
  }
  // Stored texts here go through esc before they reach ticket_html_div, unlike with
  // html_label_value_row, which escapes its own arguments. A new row with stored text needs the
  // same call.
  const auto esc = ticket_html_escape;
  const std::string sep(kTicketHtmlSep);
  std::string body = ticket_html_div("center bold big", "ORDEN DE TRABAJO");
  if (!t.company_name.empty()) body += ticket_html_div("center", esc(t.company_name));
  body += ticket_html_div("center", fmt::format("OT-{}", t.order.number)) + sep;
  body += ticket_html_div("", "Fecha: " + esc(t.start_date)) + ticket_html_div("bold", "Vehiculo: " + esc(t.detail.plate));
  if (const auto vehicle = work_order_vehicle(t.detail); !vehicle.empty()) body += ticket_html_div("", esc(vehicle));
  if (t.order.mileage_in) body += ticket_html_div("", fmt::format("Km ingreso: {:.0f}", std::round(*t.order.mileage_in)));
  if (t.detail.client_name) body += ticket_html_div("", "Cliente: " + esc(*t.detail.client_name));
  body += ticket_html_div("", "Estado: " + esc(t.order.status));
  if (has_problem(t.order)) {
    body += sep + ticket_html_div("", "Problema reportado:") + ticket_html_div("note", esc(*t.order.problem));
  }
  body += sep + ticket_html_div("bold", "REPUESTOS Y SERVICIOS");
  for (const auto& line : t.lines) {
    body += ticket_html_div("", fmt::format("{} x {}", esc(work_order_quantity(line.quantity)), esc(line.name))) +
            ticket_html_div("r", receipt_money(line.total));
  }
  body += sep + ticket_html_div("r", "Subtotal: " + receipt_money(t.order.sub_total)) +
          ticket_html_div("r", "IVA: " + receipt_money(t.order.tax_net)) +
          ticket_html_div("r bold", "TOTAL: " + receipt_money(t.order.grand_total));
  // The same condition as in the printed ticket, so both show deposits and balance for the same
  // orders.
  if (t.deposits > 0) {
    body += ticket_html_div("r", "Anticipos: -" + receipt_money(t.deposits)) +
            ticket_html_div("r", "Saldo: " + receipt_money(work_order_balance(t)));
  }
  body += sep + ticket_html_div("center", kSignatureLine) + ticket_html_div("center", "Firma del cliente") +
          ticket_html_div("center", "Documento no tributario");
  return wrap_ticket_html_page(body);
}

}  // namespace mq::printer
