// What the business receipts share: the receipt printer, the drawer pulse,
// the company block of the ESC/POS tickets, the 80 mm HTML page and the
// number formats. Inside the printer unit only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/printing/printer/printer.hpp"
#include "commands/printing/printer/records.hpp"
#include "core/result.hpp"
#include "escpos/builder.hpp"

namespace mq::db {
class Conn;
}
namespace mq::platform {
class PrinterPort;
}

namespace mq::printer {

bool receipt_blank(std::string_view s);

// "$" and two decimals by the money rule, a point, no grouping; the sign is
// the value's own ("$-1.50"), and a value that rounds to zero is "$0.00".
std::string receipt_money(double value);

// The amounts added in cents by the money rule (write a subtraction as a
// negated amount); NaN when one has no cents, so the figure prints "$nan"
// rather than a made-up number.
double receipt_cents_sum(std::initializer_list<double> amounts);

// Within 0.0001 of a whole number: that number without decimals; otherwise
// two decimals.
std::string receipt_quantity(double quantity);

// The receipt printer: the general printer when it has a name, else the
// "ticket" role's target, else the general settings. A non-blank
// `printer_name` replaces the chosen name and keeps its geometry. A blank
// chosen name is "No hay impresora configurada".
Result<PrinterTarget> choose_receipt_printer(db::Conn& c, std::optional<std::string_view> printer_name = {});

// A document in the target's geometry and the process-wide character set.
escpos::EscposBuilder begin_receipt_document(const PrinterTarget& target);

// The company block of the receipts, read under the lock; the signed-in
// company, else the first one, else "Empresa" alone. Never fails.
struct ReceiptCompany {
  std::string name = "Empresa";
  std::string ruc;
  std::string address;
  std::string phone;
  std::string email;
  std::optional<std::string> logo_url;
};
constexpr auto json_record(const ReceiptCompany*) { return json::record_of<ReceiptCompany>("ReceiptCompany"); }
Result<ReceiptCompany> read_receipt_company(db::Conn& c);

// The company block at the top of an ESC/POS receipt; ends aligned left.
// Every stored text is made printable (control characters as spaces).
void escpos_company_header(escpos::EscposBuilder& b, const ReceiptCompany& company);

// Writing helpers of the ESC/POS receipts. Values are stored texts and go
// through printable_text; labels and titles are ours.
// A label at the left and the value ending in the last column.
void receipt_pair(escpos::EscposBuilder& b, std::string_view label, std::string_view value);
// Bold, double size at the alignment given, then normal size, bold off and
// left alignment (the title and the total).
void receipt_big_line(escpos::EscposBuilder& b, std::uint8_t align, std::string_view text);
// The closing line: centred and bold, then bold off.
void receipt_footer(escpos::EscposBuilder& b, std::string_view text);

// Sends the document `copies` times, each a job of its own behind the
// pulse; the first failure is answered and the copies sent stay printed.
Result<void> send_receipt_copies(platform::PrinterPort& port, const std::vector<std::uint8_t>& pulse,
                                 const std::string& printer_name, const std::vector<std::uint8_t>& document,
                                 std::int64_t copies);

// The 80 mm HTML pieces: a separator and a div of the classes given.
inline constexpr std::string_view kTicketHtmlSep = "<div class=\"sep\"></div>";
std::string ticket_html_div(std::string_view classes, std::string_view escaped_html);

// A row of an A4 body's box: label at the left, value at the right, both
// escaped.
std::string a4_row_html(std::string_view label, std::string_view value);

// The company block at the top of an 80 mm HTML receipt.
std::string html_ticket_company_header(const ReceiptCompany& company);

// The 80 mm HTML page around a body, which is inserted unchanged.
std::string wrap_ticket_html_page(std::string_view body);

}  // namespace mq::printer
