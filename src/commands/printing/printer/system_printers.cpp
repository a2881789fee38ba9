// The printers of this machine and the paper their queues report.
#include <cmath>

#include "commands/printing/printer/operations.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::printer {
namespace {

// Hundredths of a millimetre to millimetres with one decimal.
double one_decimal_mm(std::int64_t hundredths) { return std::nearbyint(static_cast<double>(hundredths) / 10.0) / 10.0; }

}  // namespace

Result<std::vector<std::string>> list_system_printers(const RequestCtx&, PrinterPort& port) {
  return port.printers().list_printers();
}

Result<PrinterHardwareConfig> get_printer_hardware_config(const RequestCtx&, PrinterPort& port,
                                                          const std::string& printer_name) {
  if (text::trim_unicode_space(printer_name).empty()) return Error{"Nombre de impresora no especificado"};
  const auto facts = TRY(port.printers().paper_facts(printer_name));
  PrinterHardwareConfig config;
  config.printer_name = printer_name;
  config.paper_name = "Personalizado";
  if (!facts) return config;
  if (!text::trim_unicode_space(facts->media_name).empty()) {
    config.paper_name = std::string(text::trim_unicode_space(facts->media_name));
  }
  config.width_mm = one_decimal_mm(facts->width);
  config.height_mm = one_decimal_mm(facts->length);
  config.is_landscape = facts->landscape;
  config.hard_margin_left_mm = one_decimal_mm(facts->margin_left);
  config.hard_margin_top_mm = one_decimal_mm(facts->margin_top);
  config.printable_width_mm = one_decimal_mm(facts->width - facts->margin_left - facts->margin_right);
  config.printable_height_mm = one_decimal_mm(facts->length - facts->margin_top - facts->margin_bottom);
  return config;
}

}  // namespace mq::printer
