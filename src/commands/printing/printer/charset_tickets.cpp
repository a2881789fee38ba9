/*
 * Sends two diagnostic tickets for a printer's characters: each command refuses a blank name,
 * builds the bytes for the given paper width and hands them to the port. No database is involved,
 * so a printer without a stored mapping can be tested too.
 */
#include "commands/printing/printer/operations.hpp"
#include "core/text/unicode_space.hpp"
#include "escpos/test_tickets.hpp"

namespace mq::printer {
namespace {

Result<void> send_diagnostic_ticket(PrinterPort& port, const std::string& printer_name,
                                    const std::vector<std::uint8_t>& bytes) {
  return port.printers().print_raw_bytes(printer_name, bytes);
}

// Unicode spaces count as blank. The trimmed text serves this test only; the name goes to the port
// as received.
bool printer_name_blank(const std::string& name) { return text::trim_unicode_space(name).empty(); }

}  // namespace

Result<void> print_charset_dump(const RequestCtx&, PrinterPort& port, const std::string& printer_name,
                                std::int64_t paper_width_mm) {
  if (printer_name_blank(printer_name)) return Error{"Seleccione una impresora primero"};
  return send_diagnostic_ticket(port, printer_name, escpos::charset_dump_escpos(paper_width_mm));
}

Result<void> print_charset_scan(const RequestCtx&, PrinterPort& port, const std::string& printer_name,
                                std::int64_t paper_width_mm) {
  if (printer_name_blank(printer_name)) return Error{"Seleccione una impresora primero"};
  return send_diagnostic_ticket(port, printer_name, escpos::accent_diagnostic_escpos(paper_width_mm));
}

}  // namespace mq::printer
