// The frame of the business receipts: printer choice, drawer pulse, company
// blocks, the 80 mm HTML page and the number formats.
#include "commands/printing/printer/receipt_frame.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "cloud/data_url.hpp"
#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_html.hpp"
#include "core/db/conn.hpp"
#include "core/money/money.hpp"
#include "core/text/tax_id_label.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"
#include "escpos/charset.hpp"

namespace mq::printer {

// The shared test for "nothing to print": an empty text and one made of whitespace alone give the
// same answer, so optional rows do not appear with an empty value.
bool receipt_blank(std::string_view s) { return text::trim_unicode_space(s).empty(); }

std::string receipt_money(double value) { return fmt::format("${}", money::format_money(value)); }

// Adding whole cents keeps binary fractions from building up: 10.10 and -0.35 add up to 975 cents
// and come back as 9.75.
double receipt_cents_sum(std::initializer_list<double> amounts) {
  const auto cents = money::sum_cents(amounts);
  return cents ? money::from_cents(*cents) : std::numeric_limits<double>::quiet_NaN();
}

std::string receipt_quantity(double quantity) {
  const double whole = std::round(quantity);
  // 2.00005 prints "2" and 1.5 prints "1.50". Rounding -0.00004 gives negative zero, which would
  // print as "-0"; the comparison with 0 also holds for negative zero and swaps in a plain 0. A
  // NaN fails the tolerance test and falls through to the two-decimal format.
  if (std::fabs(quantity - whole) < 0.0001) return fmt::format("{:.0f}", whole == 0 ? 0.0 : whole);
  return fmt::format("{:.2f}", quantity);
}

Result<PrinterTarget> choose_receipt_printer(db::Conn& c, std::optional<std::string_view> printer_name) {
  auto target = TRY(load_printer_settings(c));
  if (receipt_blank(target.printer_name)) {
    // The role's target replaces the general one entirely, so paper width and margins come from
    // the same source as the name. Without such a role the general target stays, still with a
    // blank name.
    if (auto role = TRY(resolve_role_printer_target(c, "ticket"))) target = std::move(*role);
  }
  // The override comes after the role lookup and touches only the name. It can therefore rescue a
  // target whose name is blank, which is why the refusal waits until the next step.
  if (printer_name && !receipt_blank(*printer_name)) target.printer_name = std::string(*printer_name);
  if (receipt_blank(target.printer_name)) return Error{"No hay impresora configurada"};
  return target;
}

Result<std::vector<std::uint8_t>> receipt_drawer_pulse(db::Conn& c) {
  const auto drawer = TRY(read_cash_drawer_settings(c));
  // A disabled drawer gives an empty prefix instead of an error, so the callers can put the pulse
  // before a document without asking whether there is a drawer.
  if (!drawer.enabled) return std::vector<std::uint8_t>{};
  return escpos::drawer_kick_bytes(drawer.pin);
}

escpos::PrintGeometry target_print_geometry(const PrinterTarget& t) {
  return escpos::compute_print_geometry(t.paper_width_mm, t.content_width_mm, t.margin_left_mm, t.margin_top_mm,
                                        t.margin_bottom_mm, t.scale_percent);
}

escpos::EscposBuilder begin_receipt_document(const PrinterTarget& target) {
  return escpos::EscposBuilder::begin_document(target_print_geometry(target), escpos::current_print_charset());
}

Result<ReceiptCompany> read_receipt_company(db::Conn& c) {
  // The signed-in company, else the first one; a row that does not fit moves
  // on to the next source, a failed read refuses.
  for (const std::string_view where : {"WHERE remote_id = (SELECT empresa_id FROM auth_session WHERE id = 1)",
                                       "ORDER BY remote_id ASC LIMIT 1"}) {
    // COALESCE replaces null, not an empty text: a null commercial name falls to the legal name,
    // but an empty one stays empty and the headers then skip the name line. logo_url is left
    // nullable to fit its optional field. The appended clause comes from the two literals above,
    // so no outside text enters the statement.
    auto rows = db::read_fitting_records<ReceiptCompany>(
        c,
        "SELECT COALESCE(commercial_name, legal_name, 'Empresa') AS name, COALESCE(ruc, '') AS ruc, "
        "COALESCE(address, '') AS address, COALESCE(phone, '') AS phone, COALESCE(email, '') AS email, logo_url "
        "FROM companies " + std::string(where),
        {});
    if (!rows.ok()) return db::db_error("Error leyendo la empresa", rows.error());
    if (!rows->empty()) return std::move(rows->front());
  }
  // Reached when neither source gave a usable row. The defaults of the struct make the header a
  // single "Empresa" line.
  return ReceiptCompany{};
}

void escpos_company_header(escpos::EscposBuilder& b, const ReceiptCompany& company) {
  using escpos::printable_text;
  if (company.logo_url) {
    const auto logo = cloud::parse_data_url(*company.logo_url);
    // The printer needs the image bytes themselves, so a logo_url that yields none prints no logo,
    // and the text lines follow as usual.
    if (!logo.bytes.empty()) {
      b.set_align(1);
      b.logo(logo.bytes);
      b.newline();
    }
  }
  // Set again because the logo block, which also centres, may have been skipped.
  b.set_align(1);
  if (!receipt_blank(company.name)) {
    b.set_bold(1);
    b.line(printable_text(company.name));
    b.set_bold(0);
  }
  if (!receipt_blank(company.ruc)) {
    // The label is derived from the tax number itself, so it can differ from one company to the
    // next.
    b.line(fmt::format("{}: {}", text::tax_id_label(company.ruc), printable_text(company.ruc)));
  }
  if (!receipt_blank(company.address)) b.line(printable_text(company.address));
  if (!receipt_blank(company.phone)) b.line("Tel: " + printable_text(company.phone));
  if (!receipt_blank(company.email)) b.line(printable_text(company.email));
  // The label and value rows that follow do not set an alignment of their own and depend on this.
  b.set_align(0);
}

void receipt_pair(escpos::EscposBuilder& b, std::string_view label, std::string_view value) {
  b.line_left_right(label, escpos::printable_text(value));
}

void receipt_big_line(escpos::EscposBuilder& b, std::uint8_t align, std::string_view text) {
  b.set_align(align);
  b.set_bold(1);
  b.set_size(2, 2);
  // Size and weight stay in force until changed, so the line has to be written between switching
  // them on and the resets below. At double width, a line holds about half as many characters.
  b.line(escpos::printable_text(text));
  b.set_size(1, 1);
  b.set_bold(0);
  b.set_align(0);
}

// The alignment is left centred, unlike in receipt_big_line, so anything written after the footer
// must set its own. The text is written as given, without printable_text, which suits the literals
// passed by the receipts.
void receipt_footer(escpos::EscposBuilder& b, std::string_view text) {
  b.set_align(1);
  b.set_bold(1);
  b.line(text);
  b.set_bold(0);
}

Result<void> send_receipt_copies(PrinterPort& port, const std::vector<std::uint8_t>& pulse,
                                 const std::string& printer_name, const std::vector<std::uint8_t>& document,
                                 std::int64_t copies) {
  // With three copies and a failure on the second, one copy is out and the third is not tried. A
  // count of 0 or less sends nothing and still answers success, so a minimum of one is up to the
  // caller.
  for (std::int64_t i = 0; i < copies; ++i) TRY(print_raw_with_prefix(port, pulse, printer_name, document));
  return success();
}

// The content is inserted unchanged so that it may hold markup; stored text must be escaped before
// it gets here. Without classes the attribute is left out.
std::string ticket_html_div(std::string_view classes, std::string_view escaped_html) {
  if (classes.empty()) return fmt::format("<div>{}</div>", escaped_html);
  return fmt::format("<div class=\"{}\">{}</div>", classes, escaped_html);
}

std::string a4_row_html(std::string_view label, std::string_view value) {
  return fmt::format("<div class=\"row\"><span>{}</span><span>{}</span></div>", ticket_html_escape(label),
                     ticket_html_escape(value));
}

std::string html_ticket_company_header(const ReceiptCompany& company) {
  std::string out;
  // The page refers to the logo by its stored address instead of decoding it as the ESC/POS header
  // does. The address sits inside a double-quoted attribute, so it is escaped to keep a quote from
  // ending it early.
  if (company.logo_url && !receipt_blank(*company.logo_url)) {
    out += fmt::format("<div class=\"center\"><img class=\"logo\" src=\"{}\" alt=\"Logo\"></div>",
                       ticket_html_escape(*company.logo_url));
  }
  if (!receipt_blank(company.name)) {
    out += fmt::format("<div class=\"center bold big\">{}</div>", ticket_html_escape(company.name));
  }
  if (!receipt_blank(company.ruc)) {
    out += fmt::format("<div class=\"center\">{}: {}</div>", text::tax_id_label(company.ruc),
                       ticket_html_escape(company.ruc));
  }
  if (!receipt_blank(company.address)) {
    out += fmt::format("<div class=\"center\">{}</div>", ticket_html_escape(company.address));
  }
  if (!receipt_blank(company.phone)) {
    out += fmt::format("<div class=\"center\">Tel: {}</div>", ticket_html_escape(company.phone));
  }
  if (!receipt_blank(company.email)) {
    out += fmt::format("<div class=\"center\">{}</div>", ticket_html_escape(company.email));
  }
  return out;
}

std::string wrap_ticket_html_page(std::string_view body) {
  // The body width of 302px is 80 mm at the 96 pixels per inch of CSS: 80 / 25.4 * 96 is about
  // 302. The page is joined by appending, not by fmt, so the braces of the styles stay single. The
  // class names here are the ones that the ticket builders write, so a renamed class must change
  // in both places.
  std::string out =
      "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\">\n<style>\n"
      "*{box-sizing:border-box}\n"
      "body{font-family:'Courier New',Courier,monospace;font-size:12px;margin:0;padding:4px;width:302px;"
      "color:#000}\n"
      ".center{text-align:center}.r{text-align:right}.bold{font-weight:bold}.big{font-size:14px}\n"
      ".sep{border-top:1px dashed #000;margin:4px 0}\n"
      ".pr{display:flex;justify-content:space-between;padding:1px 0;gap:8px}\n"
      ".pr span:last-child{text-align:right;white-space:nowrap}\n"
      ".amount{font-size:18px;font-weight:bold;text-align:right;margin:6px 0}\n"
      ".note{font-size:11px;word-break:break-word}\n"
      ".logo{max-width:70%;max-height:60px;object-fit:contain}\n"
      "@media print{body{padding:0}}\n"
      "</style></head><body>\n";
  out += body;
  out += "\n</body></html>";
  return out;
}

Result<void> ask_record_view(const ReceiptRecordViews::Decision& decision, const RequestCtx& ctx, db::Conn& c,
                             std::string_view local_id) {
  // An unset decision refuses, so a record is not handed out merely because nobody was there to be
  // asked.
  if (!decision) return Error{"El programa no terminó de iniciar: el documento no está disponible."};
  return decision(ctx, c, local_id);
}

}  // namespace mq::printer
