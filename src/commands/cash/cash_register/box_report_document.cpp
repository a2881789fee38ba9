// The A4 "REPORTE DE CAJA" of one box: the strip from the opening amount to
// the expected cash, the concept table, every payment line with its method and
// bank totals, the cash movements. It lists what it totals, so its cash,
// transfer and card figures come from its own per-method totals. The lists
// are read in box_report_lists.cpp; amounts are written by the money rule and
// moments in the company zone.
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <iterator>

#include "commands/cash/cash_register/box_report_reads.hpp"
#include "core/db/database.hpp"
#include "core/money/money.hpp"
#include "core/text/html_escape.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::cash_register {

namespace {

using text::html_escape;

// Appended as it stands and never used as a format string, because fmt would read the braces of
// the styles as placeholders. It leaves html and body open; render_box_report_a4_html closes them
// with its last piece.
constexpr std::string_view kBoxReportHead = R"(<!DOCTYPE html>
<html lang="es">
<head>
<meta charset="utf-8">
<title>REPORTE CAJA</title>
<style>
@page { size: A4; margin: 12mm; }
* { box-sizing: border-box; }
body { font-family: Arial, sans-serif; margin: 20px; line-height: 1.45; color: #000; font-size: 11px; }
header { text-align: center; margin-bottom: 18px; border-bottom: 2px solid #000; padding-bottom: 10px; }
header h1 { font-size: 24px; margin: 0 0 5px; }
header p { font-size: 11px; margin: 0; }
.company-grid { display: grid; grid-template-columns: 1fr 1fr; gap: 4px 18px; text-align: left; margin-top: 10px; }
.company-grid p { margin: 0; }
table { width: 100%; border-collapse: collapse; margin: 14px 0; font-size: 10px; }
thead th { background: #f2f2f2; text-align: center; border: 1px solid #ddd; padding: 4px; }
tbody td, tfoot td { border: 1px solid #ddd; padding: 4px; text-align: center; vertical-align: top; }
tbody tr:nth-child(even) { background: #f9f9f9; }
tfoot td { font-weight: bold; background: #f2f2f2; border-top: 2px solid #000; }
.strip { display: flex; align-items: center; justify-content: space-between; border: 1px solid #000; border-radius: 4px; padding: 8px 12px; margin: 6px 0 10px; }
.strip div { text-align: center; }
.strip span { display: block; font-size: 9px; text-transform: uppercase; color: #444; }
.strip b { font-size: 14px; }
.strip .op { font-size: 16px; font-weight: bold; }
.strip .total { font-weight: bold; font-size: 16px; }
table.concepts { width: 60%; margin: 6px 0 14px; font-size: 10px; }
table.concepts td { border: none; border-bottom: 1px solid #eee; padding: 3px 4px; text-align: left; }
table.concepts td.right { text-align: right; }
table.concepts td.indent { padding-left: 16px; color: #444; }
table.concepts tr:nth-child(even) { background: none; }
table.concepts tr.sep td { border-top: 1px solid #000; }
.hint { font-size: 8px; margin: 0; color: #333; }
.section-title { font-size: 12px; font-weight: bold; margin: 18px 0 0; }
.summary-title { font-size: 15px; }
.right { text-align: right; }
.left { text-align: left; }
.empty { color: #666; font-style: italic; }
.subline { font-size: 8px; color: #524f4f; font-weight: normal; }
.totals { text-align: right; margin-top: 20px; font-size: 10px; }
.scope-note { font-size: 9px; color: #444; margin-top: 6px; }
@media print { body { margin: 12px; } }
</style>
</head>
<body>
)";

// This text explains the balance in words: cash expenses, purchase payments and returns are taken
// off, cash advances are added. Whoever changes which terms go into the incomes and outgoings has
// to change the note too. It carries its own markup, so it is appended without escaping.
constexpr std::string_view kBoxReportScopeNote =
    "<p class=\"scope-note\"><b>Nota:</b> gastos, pagos de compra y devoluciones de venta en efectivo se restan del "
    "saldo de cierre; los anticipos (saldo a favor) recibidos en efectivo se suman. Los cobros se atribuyen a la caja "
    "en la que se registraron, asi que \"Efectivo\" incluye los abonos de cuentas por cobrar sobre ventas de turnos "
    "anteriores. Las ventas a credito por cobrar NO forman parte del saldo de cierre: son dinero facturado, no "
    "recibido. Devoluciones de compra y transacciones caja-banco pertenecen al ERP web y no forman parte del POS "
    "desktop offline.</p>";

// "$" and the amount by the money rule; a negative amount as "$-".
std::string money_text(double amount) { return fmt::format("${}", money::format_money(amount)); }
// For totals already held as whole cents, which are thus written without passing through a double.
std::string cents_text(std::int64_t cents) { return fmt::format("${}", money::format_cents(cents)); }

std::string report_local_date(const date::time_zone* zone, std::string_view text) {
  // A blank text is answered before the conversion and shows as a dash, so a line without a date
  // keeps its cell filled.
  if (text::trim_unicode_space(text).empty()) return "-";
  return datetime::format_local_datetime_seconds(zone, text);
}

std::string dash_when_blank(const std::string& text) {
  // Trimming serves the test only; a text with content is returned with its spaces.
  return text::trim_unicode_space(text).empty() ? std::string("-") : text;
}

// The computer's own local time, not the company zone.
std::string generation_time_text() {
  const std::time_t now = std::chrono::system_clock::to_time_t(time::now());
  // localtime_r fills this local value, where localtime would hand out storage shared by the whole
  // process.
  std::tm local{};
  ::localtime_r(&now, &local);
  // The text takes 19 characters and its terminator, as in "31/12/2025 23:59:59", so 32 bytes are
  // enough. strftime returns the length without the terminator, which is what the string is built
  // from.
  char buffer[32];
  const std::size_t written = std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
  return std::string(buffer, written);
}

// One line of the concept table, with the value already written as text. Neither part is escaped
// yet; append_box_report_concepts does that when it writes them.
struct ConceptRow {
  std::string label;
  std::string value;
};

// Added only when the amount has a non-zero number of cents; a minus row
// writes a positive amount with a leading "-".
void add_concept(std::vector<ConceptRow>& rows, std::string label, double amount, bool minus = false) {
  // to_cents gives an empty optional for an amount it cannot convert. That does not equal 0, so
  // such a row stays visible instead of vanishing like a zero one.
  if (money::to_cents(amount) == 0) return;
  // The sign is added to positive amounts only. A negative amount in a minus row keeps the "$-" of
  // money_text and does not get a second sign.
  const std::string value = (minus && amount > 0) ? "-" + money_text(amount) : money_text(amount);
  rows.push_back(ConceptRow{std::move(label), value});
}

// What the listed method totals add up to, in cents: the payments the
// report lists under "Total cobrado".
Result<std::int64_t> collected_total(const std::vector<BoxReportTotal>& methods) {
  // No methods at all gives 0, which is a valid total.
  std::int64_t collected = 0;
  for (const auto& m : methods) {
    // The builtin returns true when the sum does not fit in 64 bits, and the report is then
    // refused rather than printed with a wrapped total.
    if (__builtin_add_overflow(collected, m.total_cents, &collected)) {
      return Error{"Los cobros de la caja no suman un importe válido."};
    }
  }
  return collected;
}

// Writes one table of movements, used for money put in and for money taken out. The title and the
// heading go in unescaped, so callers must pass plain literals. The total is the caller's figure
// and is not added up from the lines.
void append_movement_section(std::string& out, const date::time_zone* zone, std::string_view title,
                             std::string_view amount_heading, const std::vector<BoxReportMovement>& movements,
                             double total) {
  // An empty list leaves out the whole section, title included.
  if (movements.empty()) return;
  auto o = std::back_inserter(out);
  fmt::format_to(o,
                 "<div class=\"section-title\">{}</div><table><thead><tr><th>FECHA</th><th>DESCRIPCION</th>"
                 "<th>NUMERO TRANSACCION</th><th>{}</th></tr></thead><tbody>",
                 title, amount_heading);
  for (const auto& m : movements) {
    // Stored texts are escaped because descriptions and numbers may hold characters that HTML
    // would read as markup. The amount is produced by money_text and goes in as it is.
    fmt::format_to(o, "<tr><td>{}</td><td>{}</td><td>{}</td><td class=\"right\">{}</td></tr>",
                   html_escape(report_local_date(zone, m.created_at)), html_escape(m.description),
                   html_escape(m.transaction_number), money_text(m.amount));
  }
  fmt::format_to(o,
                 "</tbody><tfoot><tr><td colspan=\"2\"></td><td><b>Total</b></td><td class=\"right\"><b>{}</b></td>"
                 "</tr></tfoot></table>",
                 money_text(total));
}

// The title, the period, who made it and the company block.
void append_box_report_heading(std::string& out, const std::string& opening_text, const std::string& closing_text,
                               const CompanyReportHeader& header, const std::string& user_name) {
  auto o = std::back_inserter(out);
  // The placeholders are filled strictly in order, so the arguments must follow the text: the two
  // moments, the company's display name as "Generado por", the user as "Cajero", then the tax
  // label, its number and the legal name.
  fmt::format_to(o,
                 "<header><h1>REPORTE DE CAJA</h1><p>{} - {}</p><p>Generado por: {}</p><p>Cajero: {}</p>"
                 "<div class=\"company-grid\"><p><b>{}:</b> {}</p><p><b>Razon social:</b> {}</p>",
                 html_escape(opening_text), html_escape(closing_text), html_escape(report_display_name(header)),
                 html_escape(user_name), text::tax_id_label(header.ruc), html_escape(header.ruc),
                 html_escape(header.name));
  // The commercial name gets its own line only when it adds something. With an empty legal name
  // the header query already uses the commercial one as `name`; both are then equal and the line
  // is left out.
  if (!text::trim_unicode_space(header.commercial_name).empty() && header.commercial_name != header.name) {
    fmt::format_to(o, "<p><b>Nombre comercial:</b> {}</p>", html_escape(header.commercial_name));
  }
  // Opens the main element, which stays open until the closing piece of render_box_report_a4_html.
  fmt::format_to(o,
                 "<p><b>Direccion:</b> {}</p><p><b>Telefono:</b> {}</p><p><b>Correo:</b> {}</p></div></header><main>",
                 html_escape(header.address), html_escape(header.phone), html_escape(header.email));
}

// The concept rows, then the declared closing amount and its difference when
// the box has one; nothing when there is neither.
Result<void> append_box_report_concepts(std::string& out, const std::vector<ConceptRow>& concepts,
                                        const std::optional<double>& closing_amount, double balance) {
  // With a declared amount the table is written even if every concept was zero, since the
  // difference still has to be shown.
  if (concepts.empty() && !closing_amount) return success();
  auto o = std::back_inserter(out);
  out += "<table class=\"concepts\"><tbody>";
  for (const auto& row : concepts) {
    // The indent depends on the label's first words, matched exactly. Rewording the "de lo cual"
    // label in render_box_report_a4_html loses it.
    fmt::format_to(o, "<tr><td{}>{}</td><td class=\"right\">{}</td></tr>",
                   row.label.starts_with("de lo cual") ? " class=\"indent\"" : "", html_escape(row.label),
                   html_escape(row.value));
  }
  if (closing_amount) {
    // The same function gives the difference of get_box_report, so page and document agree. A
    // failure here leaves the table half written in `out`, which does no harm because the renderer
    // gives up the whole text on an error.
    const double difference = TRY(box_close_difference(*closing_amount, balance));
    // These defaults stand when the declared amount equals the expected one.
    std::string label = "Diferencia";
    std::string value = "$0.00";
    // With 100.00 expected, a declared 105.00 is a surplus written "+$5.00" and a declared 97.00 a
    // shortage written "-$3.00". The negative difference is turned positive before formatting, so
    // its sign stands before the dollar sign.
    if (difference > 0) {
      label = "Excedente (sobrante)";
      value = "+" + money_text(difference);
    } else if (difference < 0) {
      label = "Déficit (faltante)";
      value = "-" + money_text(-difference);
    }
    // Label and value are built from literals and money texts only, so they need no escaping.
    fmt::format_to(o,
                   "<tr class=\"sep\"><td>Total cierre declarado (usuario)</td><td class=\"right\">{}</td></tr>"
                   "<tr><td><b>{}</b></td><td class=\"right\"><b>{}</b></td></tr>",
                   money_text(*closing_amount), label, value);
  }
  out += "</tbody></table>";
  return success();
}

// Every payment line, then the totals per method with their banks and the
// total collected.
void append_box_report_payments(std::string& out, const date::time_zone* zone,
                                const std::vector<BoxReportPaymentRow>& payments,
                                const std::vector<BoxReportTotal>& methods,
                                const std::vector<BoxReportTotal>& banks, double collected) {
  auto o = std::back_inserter(out);
  out +=
      "<div class=\"section-title\">INGRESOS POR VENTAS Y COBROS GENERAL</div><table><thead><tr><th>FECHA</th>"
      "<th>CLIENTE</th><th>NUMERO TRANSACCION</th><th>METODO PAGO</th><th>BANCO</th><th>VALOR</th><th>NOTA</th>"
      "</tr></thead><tbody>";
  // Each line fills the seven columns of the heading; the colspans of the rows below add up to
  // seven as well and must change with it.
  for (const auto& pay : payments) {
    fmt::format_to(o,
                   "<tr><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td>{}</td><td class=\"right\">{}</td>"
                   "<td>{}</td></tr>",
                   html_escape(report_local_date(zone, pay.date)), html_escape(pay.client_name),
                   html_escape(pay.transaction_number), html_escape(pay.payment_method),
                   html_escape(dash_when_blank(pay.bank_name)), money_text(pay.amount),
                   html_escape(dash_when_blank(pay.notes)));
  }
  // Stands in for the lines when there are none. The footer is still written and then ends in a
  // total collected of zero.
  if (payments.empty()) {
    out += "<tr><td colspan=\"7\" class=\"empty\">No hay pagos registrados en esta caja.</td></tr>";
  }
  out += "</tbody><tfoot>";
  for (const auto& method : methods) {
    // Collects the bank lines of one method before its row is written, because they belong inside
    // the label's cell.
    std::string sublines;
    for (const auto& bank : banks) {
      // A bank total belongs to a method when the two names are exactly equal.
      if (bank.method_name != method.method_name) continue;
      fmt::format_to(std::back_inserter(sublines), "<br><span class=\"subline\">{}: {}</span>",
                     html_escape(bank.detail), cents_text(bank.total_cents));
    }
    // The detail goes in brackets only when it has content: "Tarjeta" with the detail "Visa"
    // becomes "Tarjeta (Visa)", while a blank detail leaves "Tarjeta".
    const std::string label = text::trim_unicode_space(method.detail).empty()
                                  ? method.method_name
                                  : fmt::format("{} ({})", method.method_name, method.detail);
    // The label is escaped here, but the bank lines are not: they already hold escaped names
    // inside their own markup, and a second pass would print the tags as text.
    fmt::format_to(o,
                   "<tr><td colspan=\"4\"></td><td colspan=\"2\"><b>Total por {}</b>{}</td>"
                   "<td class=\"right\"><b>{}</b></td></tr>",
                   html_escape(label), sublines, cents_text(method.total_cents));
  }
  fmt::format_to(o,
                 "<tr><td colspan=\"4\"></td><td colspan=\"2\"><b>Total cobrado</b></td>"
                 "<td class=\"right\"><b>{}</b></td></tr></tfoot></table>",
                 money_text(collected));
}

}  // namespace

// Makes the date rule of this document callable from outside, since report_local_date itself sits
// in the unnamed namespace.
std::string format_local_datetime_or_dash(const date::time_zone* zone, std::string_view text) {
  return report_local_date(zone, text);
}

// Checks the session but not the record view, which build_box_report_a4_html asks before calling
// it. Everything is read first and written afterwards, so a failed read costs no text.
Result<std::string> render_box_report_a4_html(const RequestCtx& ctx, db::Conn& c, std::string_view box_local_id) {
  TRY(require_report_session(ctx, c));
  const ReportedBox box = TRY(read_reported_box(c, box_local_id));
  const CompanyReportHeader header = TRY(load_company_header_for_report(ctx, c));
  const std::string user_name = TRY(report_user_name(ctx, c)).value_or("Usuario");
  // For an open box this one moment ends the period of the figures and of the payment lists alike,
  // so a payment cannot fall between two reads of the clock.
  const BoxPeriod p = reported_box_period(box_local_id, box, time::now_rfc3339());
  const date::time_zone* zone = TRY(datetime::read_company_timezone(c));
  const std::string opening_text = report_local_date(zone, box.opened_at);
  // A closing time that is missing or blank is shown as a box still running.
  const std::string closing_text = box.closed_at && !text::trim_unicode_space(*box.closed_at).empty()
                                       ? report_local_date(zone, *box.closed_at)
                                       : std::string("En curso");

  // Every figure is the box report's; only the lists are the document's own.
  const BoxFigures f = TRY(read_box_figures(c, p, box.opening_amount));
  // Payments, method totals and bank totals are all asked for the same period, because the totals
  // stand under the very lines they sum up.
  const auto payments = TRY(read_box_report_payments(c, p));
  const auto methods = TRY(read_box_report_method_totals(c, p));
  const auto banks = TRY(read_box_report_bank_totals(c, p));
  // The movements are selected by the box's id and direction; no period is passed.
  const auto ingresos_listed = TRY(load_box_movements_for_report(c, box_local_id, kMovementIn, "ING"));
  const auto retiros_listed = TRY(load_box_movements_for_report(c, box_local_id, kMovementOut, "RET"));

  const BoxCashTerms& t = f.terms;
  // Added up from the listed methods, so "Total cobrado" matches the method rows printed above it.
  const std::int64_t collected_cents = TRY(collected_total(methods));
  const double collected = money::from_cents(collected_cents);
  // These are the three sources of cash coming in; the next sum holds the four ways it goes out.
  // Cash of 80.00, 15.00 put in and 5.00 in advances make 10000 cents, shown as 100.00.
  const auto incomes_cents = money::sum_cents({t.cash_payments, t.ingresos, t.advance_deposits});
  const auto outgoings_cents = money::sum_cents({t.expenses, t.retiros, t.purchase_payments, t.returns});
  // The payments that have a row of their own. Whatever else was collected is shown as "Otros
  // metodos".
  const auto named_cents = money::sum_cents({t.cash_payments, f.transfer_sales, f.card_sales});
  // All three sums are checked before any is used, because an empty one has no value to read.
  if (!incomes_cents || !outgoings_cents || !named_cents) {
    return Error{"El saldo de la caja no es un importe válido."};
  }
  // With 10000 cents collected and 8500 of them named, 15.00 remain for other methods. If the
  // named part is the larger one, the rest is held at zero and add_concept then drops the row.
  const double other_methods = money::from_cents(std::max<std::int64_t>(0, collected_cents - *named_cents));
  const double incomes = money::from_cents(*incomes_cents);
  const double outgoings = money::from_cents(*outgoings_cents);
  // The balance comes from the box figures and is not worked out here from the opening, incomes
  // and outgoings printed beside it.
  const double balance = f.expected_close;
  // Follows the same rule as the box report: the declared amount, or else the sum of the counts,
  // or nothing.
  const auto closing_amount = TRY(sum_box_cash_counts(box.closing_amount, c, box_local_id));

  // Rows are printed in the order they are added.
  std::vector<ConceptRow> concepts;
  // A count is not money, so it bypasses add_concept and needs its own test against zero.
  if (f.sales_count > 0) concepts.push_back(ConceptRow{"Ventas realizadas", std::to_string(f.sales_count)});
  add_concept(concepts, "Total ventas emitidas", f.total_sales);
  add_concept(concepts, "Ventas a credito del turno (por cobrar)", f.credit_sales);
  add_concept(concepts, "Total cobrado", collected);
  add_concept(concepts, "Efectivo", t.cash_payments);
  // A part of the cash row above, not a further amount, so it must stay directly below it.
  add_concept(concepts, "de lo cual, cobros de ventas anteriores", f.prior_sales_cash_collections);
  add_concept(concepts, "Transferencia", f.transfer_sales);
  add_concept(concepts, "Tarjeta", f.card_sales);
  add_concept(concepts, "Otros metodos", other_methods);
  add_concept(concepts, "Ingresos a caja", t.ingresos);
  add_concept(concepts, "Anticipos recibidos en efectivo", t.advance_deposits);
  // From here on the amounts leave the box, so they are written with a leading minus.
  add_concept(concepts, "Retiros desde caja", t.retiros, true);
  add_concept(concepts, "Gastos en efectivo", t.expenses, true);
  add_concept(concepts, "Pagos de compra en efectivo", t.purchase_payments, true);
  add_concept(concepts, "Devoluciones en efectivo", t.returns, true);

  std::string out;
  // Only an estimate that saves reallocations: 100 payments reserve 40192 bytes, and the string
  // still grows when more is needed.
  out.reserve(8192 + payments.size() * 320);
  // The inserter refers to the string and not to a position in it, so it can be mixed with += and
  // with the helpers that append to `out`.
  auto o = std::back_inserter(out);
  out += kBoxReportHead;
  append_box_report_heading(out, opening_text, closing_text, header, user_name);
  // The balance sits in a strip laid out as a sum: opening plus incomes, less outgoings.
  fmt::format_to(o,
                 "<div class=\"strip\"><div><span>Apertura</span><b>{}</b></div><div class=\"op\">+</div>"
                 "<div><span>Ingresos</span><b>{}</b></div><div class=\"op\">&minus;</div>"
                 "<div><span>Egresos</span><b>{}</b></div><div class=\"op\">=</div>"
                 "<div class=\"total\"><span>Saldo en Caja</span><b>{}</b></div></div>",
                 money_text(box.opening_amount), money_text(incomes), money_text(outgoings), money_text(balance));

  // Can fail on the difference; no document is returned then.
  TRY(append_box_report_concepts(out, concepts, closing_amount, balance));
  append_box_report_payments(out, zone, payments, methods, banks, collected);
  // The totals passed here are the same figures as in the concept table, so both places show the
  // same amount.
  append_movement_section(out, zone, "INGRESOS A CAJA", "MONTO INGRESO", ingresos_listed, t.ingresos);
  append_movement_section(out, zone, "RETIROS DESDE CAJA", "MONTO RETIRO", retiros_listed, t.retiros);

  out += kBoxReportScopeNote;
  // Closes main, body and html, opened by the heading and the fixed head, so it has to be the last
  // piece.
  fmt::format_to(o, "<div class=\"totals\"><div><b>Fecha generacion:</b> {}</div></div></main></body></html>",
                 html_escape(generation_time_text()));
  return out;
}

Result<std::string> build_box_report_a4_html(const RequestCtx& ctx, db::Database& db, std::string box_local_id) {
  auto g = TRY(db.read());
  // The session and the view are asked before the document is built; the renderer asks for the
  // session again because it can also be called directly.
  TRY(require_report_session(ctx, g.conn()));
  TRY(require_box_in_view(ctx, g.conn(), box_local_id));
  // The read guard lives until the text is finished, so all the reads of the document happen under
  // it.
  return render_box_report_a4_html(ctx, g.conn(), box_local_id);
}

}  // namespace mq::cash_register
