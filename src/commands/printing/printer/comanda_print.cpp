// The kitchen ticket commands that print a comanda the page composed.
#include "commands/printing/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {

// Comanda is taken by value, so rewriting its time in the company's zone leaves the caller's copy
// alone. The read guard ends with the inner block, before anything is sent to the printer.
Result<void> print_comanda(const RequestCtx&, db::Database& db, PrinterPort& port, ComandaData comanda) {
  PrinterSettingsData settings;
  {
    auto guard = TRY(db.read());
    if (comanda.fecha_hora) {
      const auto* zone = TRY(datetime::read_company_timezone(guard.conn()));
      comanda.fecha_hora = datetime::format_local_datetime(zone, *comanda.fecha_hora);
    }
    settings = TRY(load_printer_settings(guard.conn()));
  }
  // A name of spaces alone counts as none, and the refusal comes before any job is sent.
  if (text::trim_unicode_space(settings.printer_name).empty()) {
    return Error{"Este equipo no tiene ninguna impresora configurada para comandas. Config\u00farela en "
                 "Configuraci\u00f3n \u2192 Impresoras."};
  }
  // A copy count below 2 still prints one ticket.
  return print_comanda_copies(port, comanda, settings, settings.comanda_copies);
}

}  // namespace mq::printer
