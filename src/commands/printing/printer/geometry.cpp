// What the settings being edited mean on the roll, and the test ticket.
#include <algorithm>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/page_receipt_format.hpp"
#include "core/text/unicode_space.hpp"
#include "escpos/test_tickets.hpp"

namespace mq::printer {
Result<PrintGeometryInfo> describe_print_geometry(const RequestCtx&, PrinterSettingsData settings) {
  const auto g = target_print_geometry(settings);
  constexpr double kDotsPerMm = 8.0;
  // At 8 dots per millimetre the 9-dot cell is 1.125 mm wide and the 12-dot cell 1.5 mm, so these
  // numbers must change together with the widths below.
  const bool small = g.font_class == escpos::FontClass::Small;
  const int cell_dots = small ? 9 : 12;
  PrintGeometryInfo info;
  info.printable_width_mm = settings.paper_width_mm < 59 ? 48.0 : 72.0;
  info.char_width_mm = small ? 1.125 : 1.5;
  // Whole cells only: 570 dots in the 12-dot font give 47 columns, and a width below one cell
  // still gives 1.
  info.cols = std::max(1, g.print_width_dots / cell_dots);
  info.content_width_mm = g.print_width_dots / kDotsPerMm;
  info.margin_left_mm = g.left_margin_dots / kDotsPerMm;
  // The right margin is what remains: 72 mm less 2 on the left and 68 of content leaves 2. It
  // stops at 0 when the other two fill the paper.
  info.margin_right_mm = std::max(0.0, info.printable_width_mm - info.margin_left_mm - info.content_width_mm);
  info.margin_top_lines = g.top_margin_lines;
  info.margin_bottom_lines = g.bottom_margin_lines;
  return info;
}

Result<std::vector<escpos::TicketPreviewLine>> preview_ticket_lines(const RequestCtx&,
                                                                    PrinterSettingsData settings) {
  // Preview and printed test come from the same call, so they match for equal settings.
  return escpos::print_test_page_escpos(target_print_geometry(settings)).lines;
}

Result<void> print_test_ticket(const RequestCtx&, PrinterPort& port, const std::string& printer_name,
                               PrinterSettingsData settings) {
  if (text::trim_unicode_space(printer_name).empty()) return Error{"Seleccione una impresora primero"};
  const auto document = escpos::print_test_page_escpos(target_print_geometry(settings));
  return port.printers().print_raw_bytes(printer_name, document.bytes);
}

}  // namespace mq::printer
