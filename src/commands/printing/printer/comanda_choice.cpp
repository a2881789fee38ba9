// A comanda printed where the user picked, after the routing handed it back,
// and the printer remembered for comandas without area.
#include <algorithm>

#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"

namespace mq::printer {
namespace {

// Shared by a printer absent from the system list and by a failed print, so the user reads the
// same advice in both cases.
std::string not_printed_on(std::string_view printer) {
  return fmt::format("No se pudo imprimir en {}. Revisa que est\u00e9 encendida y con papel, o elige otra.", printer);
}

// The target of the pick with its copies, read under the caller's hold.
Result<PrinterTarget> chosen_comanda_target(db::Conn& c, std::int64_t empresa_id, const ComandaPrinterChoice& choice,
                                            std::optional<std::int64_t> warehouse_id,
                                            const std::vector<std::string>& installed) {
  const std::string name =
      choice.os_printer_name ? std::string(text::trim_unicode_space(*choice.os_printer_name)) : std::string();
  // Exactly one of area and name must be given; the two sides are equal when both or neither are.
  // Area 3 with the name "Cocina" is true == true and is refused, while area 3 with a blank name
  // is true == false and goes on.
  if (choice.logical_printer_id.has_value() == !name.empty()) {
    return Error{"Elige una impresora para esta comanda."};
  }
  if (choice.logical_printer_id) {
    const std::int64_t area = *choice.logical_printer_id;
    // The same list that list_comanda_printer_choices offers, read again now: an area that has
    // since left it is refused before its mapping is looked up.
    const auto options = TRY(list_comanda_printer_targets(c, empresa_id, warehouse_id));
    if (std::none_of(options.begin(), options.end(),
                     [area](const ComandaPrinterOption& o) { return o.logical_printer_id == area; })) {
      return Error{"La impresora elegida ya no est\u00e1 disponible en este local. Elige otra."};
    }
    // An absent, zero or negative warehouse means no warehouse, and the lookup then asks for an
    // unbound mapping.
    const bool unbound = !warehouse_id || *warehouse_id <= 0;
    auto target = TRY(find_mapping_by_logical_printer(c, area, warehouse_id,
                                                      unbound ? StationBinding::Unbound : StationBinding::Bound));
    if (!target) return Error{err_chosen_printer_unavailable()};
    return std::move(*target);
  }
  // The match is exact, on the trimmed name. An empty list, which is also what a failed listing
  // leaves, ends here.
  if (std::find(installed.begin(), installed.end(), name) == installed.end()) return Error{not_printed_on(name)};
  auto target = TRY(find_mapping_by_os_printer(c, name));
  const auto copies = TRY(comanda_copies_for_printer(c, name, std::nullopt, warehouse_id.value_or(0)));
  // Copies found for this printer are used as they are. Otherwise the machine's general setting
  // applies, held to 1 to 5: a stored 0 prints one copy and a stored 9 prints five.
  target.comanda_copies =
      copies ? *copies : std::clamp<std::int64_t>(TRY(load_printer_settings(c)).comanda_copies, 1, 5);
  return target;
}

}  // namespace

// Errors are answered only up to the printing. Once the comanda has printed the answer is success,
// whatever happens to the remembering, since an error would invite the user to print it twice.
Result<void> print_comanda_to_choice(const RequestCtx& ctx, db::Database& db, PrinterPort& port, ComandaData comanda,
                                     std::optional<std::int64_t> warehouse_id, ComandaPrinterChoice choice,
                                     bool remember) {
  // Only a printer pick needs the spooler's list; it is asked before the read.
  std::vector<std::string> installed;
  // A failed listing is not answered here: the list stays empty and chosen_comanda_target refuses
  // the name.
  if (!choice.logical_printer_id) {
    auto names = port.printers().list_printers();
    if (names.ok()) installed = std::move(*names);
  }
  // Declared outside the block so that the read hold is released before the printer is used.
  PrinterTarget target;
  {
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    target = TRY(chosen_comanda_target(c, TRY(read_current_empresa_id(ctx, c)), choice, warehouse_id, installed));
    // The zone is read only when there is a time to convert, so a comanda without one cannot fail
    // on it.
    if (comanda.fecha_hora) {
      const auto* zone = TRY(datetime::read_company_timezone(c));
      comanda.fecha_hora = datetime::format_local_datetime(zone, *comanda.fecha_hora);
    }
  }
  // The port's own error is replaced by a message naming the printer, which the user can act on.
  if (!print_comanda_copies(port, comanda, target, target.comanda_copies).ok()) {
    return Error{not_printed_on(target.printer_name)};
  }
  if (!remember) return success();
  // A blank name beside an area is no name: stored as given, it would read
  // as both kinds remembered, which remembers nothing.
  const bool blank_name = choice.os_printer_name && text::trim_unicode_space(*choice.os_printer_name).empty();
  if (blank_name) choice.os_printer_name.reset();
  // The comanda is out: a failure to remember is only logged.
  auto guard = db.lock();
  // Both columns are written together, so remembering one kind forgets the other: picking a
  // printer by name sets the area to NULL, and the reverse.
  auto stored = db::execute(
      guard.conn(), "No se pudo recordar la impresora en este equipo",
      "INSERT INTO printer_settings (id, unassigned_comanda_logical_printer_id, unassigned_comanda_os_printer, "
      "updated_at) VALUES (1, ?1, ?2, ?3) ON CONFLICT(id) DO UPDATE SET "
      "unassigned_comanda_logical_printer_id = excluded.unassigned_comanda_logical_printer_id, "
      "unassigned_comanda_os_printer = excluded.unassigned_comanda_os_printer, updated_at = excluded.updated_at",
      choice.logical_printer_id, choice.os_printer_name, time::now_rfc3339());
  if (!stored.ok()) log::warn("app_lib::commands::printer", "{}", stored.error().message);
  return success();
}

// Without a settings row the update touches nothing and still succeeds; the row's other settings
// are kept.
Result<void> clear_unassigned_comanda_printer(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  TRY(db::execute(guard.conn(), "No se pudo quitar la impresora recordada",
                  "UPDATE printer_settings SET unassigned_comanda_logical_printer_id = NULL, "
                  "unassigned_comanda_os_printer = NULL WHERE id = 1"));
  return success();
}

Result<std::optional<ComandaPrinterChoice>> get_unassigned_comanda_printer(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  return read_unassigned_comanda_printer(guard.conn());
}

// Area printers come first, and the system's printers are offered only when the warehouse has
// none, so at most one of the two lists is filled.
Result<ComandaPrinterChoices> list_comanda_printer_choices(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                                           std::optional<std::int64_t> warehouse_id) {
  ComandaPrinterChoices choices;
  {
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    choices.comandas = TRY(list_comanda_printer_targets(c, TRY(read_current_empresa_id(ctx, c)), warehouse_id));
  }
  if (!choices.comandas.empty()) return choices;
  // The spooler is asked outside the read: it may be slow.
  auto installed = port.printers().list_printers();
  // Reached only with no area printer to offer, so a failed listing leaves the user nothing to
  // pick and is answered as an error.
  if (!installed.ok()) {
    return Error{"No se pudieron leer las impresoras del sistema. Revisa Configuraci\u00f3n \u2192 Impresoras."};
  }
  choices.windows = std::move(*installed);
  return choices;
}

}  // namespace mq::printer
