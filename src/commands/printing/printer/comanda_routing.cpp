// A comanda for one kitchen area: the printer it goes to, the fallbacks when
// the area has none here, and the printer choice offered when it cannot be
// printed.
#include <algorithm>

#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/log/log.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "datetime/company_time.hpp"
#include "datetime/local_time.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {
namespace {

constexpr std::string_view kNoComandaPrinter =
    "Este equipo no tiene ninguna impresora configurada para comandas. Config\u00farela en "
    "Configuraci\u00f3n \u2192 Impresoras.";

// The spooler's queues, asked once per call; a failed listing means none.
std::vector<std::string> installed_printers(PrinterPort& port) {
  auto names = port.printers().list_printers();
  return names.ok() ? std::move(*names) : std::vector<std::string>{};
}

// The match is exact, including letter case and spaces, so callers trim a typed or stored name
// before asking.
bool is_installed(const std::vector<std::string>& installed, std::string_view name) {
  return std::find(installed.begin(), installed.end(), name) != installed.end();
}

// Zero and negative ids stand for no warehouse: 0 gives Unbound, 3 gives Bound.
StationBinding binding_for(std::int64_t warehouse_id) {
  return warehouse_id < 1 ? StationBinding::Unbound : StationBinding::Bound;
}

bool has_area(const std::vector<ComandaPrinterOption>& options, std::int64_t area) {
  return std::any_of(options.begin(), options.end(),
                     [area](const ComandaPrinterOption& o) { return o.logical_printer_id == area; });
}

constexpr std::string_view kComandaPrintersContext = "Error leyendo las impresoras de comandas";

// The rows (area, area name, printer) of a statement bound with the company
// and the warehouse; each area keeps its first row.
Result<std::vector<ComandaPrinterOption>> first_option_per_area(db::Conn& c, std::string_view sql,
                                                                std::int64_t empresa_id, std::int64_t warehouse_id) {
  // The reading sits in a lambda so that a failure in preparing, stepping or decoding ends up in
  // one place below and gets the same context text.
  auto read = [&]() -> Result<std::vector<ComandaPrinterOption>> {
    auto st = TRY(db::prepare_bound(c, sql, {empresa_id, warehouse_id}));
    const auto columns = TRY((db::RecordColumns<ComandaPrinterOption, db::ColumnKinds::Converted>::of(st)));
    std::vector<ComandaPrinterOption> out;
    while (TRY(st.step())) {
      auto option = TRY(columns.read(st));
      // The statement's ORDER BY decides which printer an area gets. If area 7 has a row for this
      // warehouse and then one for no warehouse, the first is kept and the second skipped.
      // Changing the order changes the printer.
      if (has_area(out, option.logical_printer_id)) continue;
      out.push_back(std::move(option));
    }
    return out;
  }();
  if (!read.ok()) return db::db_error(kComandaPrintersContext, read.error());
  return read;
}

// A platform written "Pedidos Ya", "pedidos-ya" or "PEDIDOSYA".
bool is_pedidosya(const std::optional<std::string>& platform) {
  if (!platform) return false;
  std::string squeezed;
  for (char ch : *platform) {
    // Drops hyphens, spaces and the control characters from tab to carriage return, inside the
    // name as well as around it: "Pedidos - Ya" becomes "PedidosYa" and then compares as
    // "pedidosya".
    if (ch != '-' && ch != ' ' && (ch < '\t' || ch > '\r')) squeezed += ch;
  }
  return text::ascii_lower(text::trim_unicode_space(squeezed)) == "pedidosya";
}

// Decides what a failed print does. Direct returns the error as it is; Routed, a target found
// through route_comanda, hands the comanda back so that another printer can be chosen.
enum class TargetKind { Direct, Routed };

struct ChosenTarget {
  PrinterTarget target;
  TargetKind kind = TargetKind::Direct;
};

// The remembered printer for comandas without area, when it can print here.
Result<std::optional<PrinterTarget>> remembered_target(db::Conn& c, const std::vector<std::string>& installed,
                                                       const std::vector<ComandaPrinterOption>& options,
                                                       std::int64_t w) {
  const auto remembered = TRY(read_unassigned_comanda_printer(c));
  if (!remembered) return std::optional<PrinterTarget>{};
  const bool named = remembered->os_printer_name && !text::trim_unicode_space(*remembered->os_printer_name).empty();
  // A remembered choice is used when it names either an area or a printer. If it holds both,
  // neither branch applies and nothing is returned, so the caller goes on to its next step.
  if (remembered->logical_printer_id && !remembered->os_printer_name) {
    if (!has_area(options, *remembered->logical_printer_id)) return std::optional<PrinterTarget>{};
    auto mapped = TRY(find_mapping_by_logical_printer(c, *remembered->logical_printer_id, w, binding_for(w)));
    // A mapping to a printer that is not installed here is passed over and falls through to the
    // empty result, leaving the router free to try something else.
    if (mapped && is_installed(installed, mapped->printer_name)) return mapped;
  } else if (!remembered->logical_printer_id && named) {
    const std::string name(text::trim_unicode_space(*remembered->os_printer_name));
    if (!is_installed(installed, name)) return std::optional<PrinterTarget>{};
    auto target = TRY(find_mapping_by_os_printer(c, name));
    const auto copies = TRY(comanda_copies_for_printer(c, name, std::nullopt, w));
    // The printer's own copy count wins. The general setting that replaces it is held between 1
    // and 5: 0 becomes 1 and 9 becomes 5.
    target.comanda_copies =
        copies ? *copies : std::clamp<std::int64_t>(TRY(load_printer_settings(c)).comanda_copies, 1, 5);
    // This tests the name inside the target that the lookup returned, since that is the name the
    // job will be sent to.
    if (is_installed(installed, target.printer_name)) return std::optional<PrinterTarget>{std::move(target)};
  }
  return std::optional<PrinterTarget>{};
}

// Why a target cannot take the comanda, before anything is sent.
std::optional<std::string> unprintable(const std::vector<std::string>& installed, const PrinterTarget& t) {
  // The blank test comes first, so an unset printer gets the advice to configure one and not a
  // message quoting an empty name.
  if (text::trim_unicode_space(t.printer_name).empty()) return std::string(kNoComandaPrinter);
  if (!is_installed(installed, t.printer_name)) {
    return fmt::format("La impresora \u00ab{}\u00bb no existe en este equipo. Rev\u00edsela en Configuraci\u00f3n "
                       "\u2192 Impresoras (si la renombr\u00f3 en el sistema, vuelva a guardar la configuraci\u00f3n "
                       "para publicarla).",
                       t.printer_name);
  }
  return std::nullopt;
}

// Handing a comanda back queues it for the page, on the writer; when it is
// not queued (a forced direct print) the hand-back only reads.
Result<db::Guard> hand_back_hold(db::Database& db, bool queue) {
  // Queueing inserts rows and so needs the lock. Without it, the only database work left is
  // reading the area's name.
  if (queue) return db.lock();
  return db.read();
}

}  // namespace

// Tries the comanda's own area, then the remembered printer, then the only printer there is, and
// stops at the first target found. A route with a target has an empty code; a route without one
// has a code saying why. OwnAreaOnly ends after the first step and looks areas up in the stricter
// list_comanda_mappings.
Result<ComandaRoute> route_comanda(db::Conn& c, const std::vector<std::string>& installed, std::int64_t empresa_id,
                                   std::optional<std::int64_t> area, std::int64_t w, ComandaFallbacks fallbacks) {
  if (fallbacks == ComandaFallbacks::OwnAreaOnly) {
    if (area && has_area(TRY(list_comanda_mappings(c, empresa_id, w)), *area)) {
      auto mapped = TRY(find_mapping_by_logical_printer(c, *area, w, StationBinding::Bound));
      if (mapped) return ComandaRoute{std::move(mapped), ""};
    }
    // The two codes tell apart a comanda whose area cannot be served here and one that came with
    // no area.
    return ComandaRoute{std::nullopt, area ? "area_not_here" : "no_area"};
  }
  // The list is read once for every step below.
  const auto options = TRY(list_comanda_printer_targets(c, empresa_id, w));
  // The area has to be in the list for this company and warehouse before its mapping is looked up;
  // an area outside the list moves on to the fallbacks.
  if (area && has_area(options, *area)) {
    auto mapped = TRY(find_mapping_by_logical_printer(c, *area, w, binding_for(w)));
    if (mapped) return ComandaRoute{std::move(mapped), ""};
  }
  if (auto remembered = TRY(remembered_target(c, installed, options, w))) return ComandaRoute{std::move(remembered), ""};
  // With a single area on offer there is nothing to choose, so it takes the comanda. With two or
  // more the code does not guess and the choice is left open.
  if (options.size() == 1) {
    auto mapped = TRY(find_mapping_by_logical_printer(c, options.front().logical_printer_id, w, binding_for(w)));
    if (mapped) return ComandaRoute{std::move(mapped), ""};
  }
  return ComandaRoute{std::nullopt, options.empty() ? "no_printers" : "several_printers"};
}

std::string err_chosen_printer_unavailable() {
  return "La impresora elegida ya no est\u00e1 disponible. Elige otra.";
}

Result<std::vector<ComandaPrinterOption>> list_comanda_printer_targets(db::Conn& c, std::int64_t empresa_id,
                                                                       std::optional<std::int64_t> warehouse_id) {
  // The LEFT JOIN keeps a mapping whose area is unknown here and gives it a general name, but an
  // area known only under another company is dropped. Company 0 counts as shared. With warehouse
  // 3, rows for 3 or for no warehouse pass and rows for 5 do not. The order puts the company's own
  // areas first, then the exact warehouse, then the highest id.
  constexpr std::string_view kSql =
      "SELECT pm.logical_printer_id AS logical_printer_id, "
      "COALESCE(NULLIF(TRIM(lp.name),''),'\u00c1rea de impresi\u00f3n') AS logical_name, "
      "pm.os_printer_name AS physical_name FROM printer_mappings_local pm LEFT JOIN logical_printers_local lp "
      "ON lp.remote_id=pm.logical_printer_id AND lp.empresa_id IN (0,?1) "
      "WHERE COALESCE(pm.tipo_impresora,'comandas')='comandas' AND TRIM(COALESCE(pm.os_printer_name,''))<>'' "
      "AND (?2<=0 OR COALESCE(pm.warehouse_id,0)=0 OR pm.warehouse_id=?2) "
      "AND (lp.remote_id IS NOT NULL OR NOT EXISTS(SELECT 1 FROM logical_printers_local known "
      "WHERE known.remote_id=pm.logical_printer_id)) "
      "ORDER BY (lp.empresa_id=?1) DESC,lp.name,(COALESCE(pm.warehouse_id,0)=?2) DESC,pm.id DESC";
  // No warehouse becomes 0, which switches the warehouse filter off in the statement, so rows of
  // every warehouse qualify.
  return first_option_per_area(c, kSql, empresa_id, warehouse_id.value_or(0));
}

Result<std::vector<ComandaPrinterOption>> list_comanda_mappings(db::Conn& c, std::int64_t empresa_id,
                                                                std::int64_t warehouse_id) {
  constexpr std::string_view kSql =
      "SELECT pm.logical_printer_id AS logical_printer_id, lp.name AS logical_name, "
      "pm.os_printer_name AS physical_name FROM printer_mappings_local pm "
      "JOIN logical_printers_local lp ON lp.remote_id=pm.logical_printer_id WHERE lp.empresa_id=?1 "
      "AND COALESCE(pm.tipo_impresora,'comandas')='comandas' AND TRIM(COALESCE(pm.os_printer_name,''))<>'' "
      "AND (COALESCE(pm.warehouse_id,0)=0 OR pm.warehouse_id=?2) "
      "ORDER BY lp.name,(COALESCE(pm.warehouse_id,0)=?2) DESC,pm.id DESC";
  return first_option_per_area(c, kSql, empresa_id, warehouse_id);
}

Result<std::optional<ComandaPrinterChoice>> read_unassigned_comanda_printer(db::Conn& c) {
  using Remembered = std::optional<ComandaPrinterChoice>;
  constexpr std::string_view kContext = "Error leyendo la impresora de las comandas sin área";
  auto prepared = c.prepare(
      "SELECT unassigned_comanda_logical_printer_id, unassigned_comanda_os_printer FROM printer_settings "
      "WHERE id = 1");
  if (!prepared.ok()) return db::db_error(kContext, prepared.error());
  auto& st = *prepared;
  const auto found = st.step();
  if (!found.ok()) return db::db_error(kContext, found.error());
  // No settings row means that nothing is remembered, which is a normal answer and not an error.
  if (!*found) return Remembered{};
  // SQLite can hold a value of another type than the column declares, so the stored type is
  // checked before reading. A printer that is neither text nor NULL makes the whole choice count
  // as absent.
  const bool printer_text = st.column_type(1) == db::ColType::Text;
  if (!st.is_null(1) && !printer_text) return Remembered{};
  std::optional<std::string> printer = printer_text ? std::optional<std::string>(st.text(1)) : std::nullopt;
  // With an area id the choice stands even if the printer is NULL. Without one, the printer name
  // has to be more than spaces.
  if (st.column_type(0) == db::ColType::Integer) {
    return Remembered{ComandaPrinterChoice{st.int64(0), std::move(printer)}};
  }
  if (!printer || text::trim_unicode_space(*printer).empty()) return Remembered{};
  return Remembered{ComandaPrinterChoice{std::nullopt, std::move(printer)}};
}

std::vector<UnroutedProduct> collect_unrouted_products(const std::vector<ComandaProducto>& productos, bool area_named,
                                                       std::string_view code,
                                                       const std::optional<std::string>& area_name) {
  // When the comanda named an area, the reason is narrowed to two: "send_failed" stays and any
  // other code, such as "several_printers", becomes "area_not_here". Without an area the code is
  // passed on unchanged.
  const std::string reason =
      area_named ? (code == "send_failed" ? "send_failed" : "area_not_here") : std::string(code);
  std::vector<UnroutedProduct> out;
  out.reserve(productos.size());
  for (const auto& p : productos) out.push_back({p.nombre, reason, area_name});
  return out;
}

// Looks up the area's name and gives it to each product entry. The company's own row is preferred
// over the shared one of company 0. Without an area, or without a matching row, the entries carry
// no area name.
Result<std::vector<UnroutedProduct>> logical_printer_name(db::Conn& c, std::int64_t empresa_id,
                                                          const std::vector<ComandaProducto>& productos,
                                                          std::optional<std::int64_t> area, std::string_view code) {
  std::optional<std::string> area_name;
  if (area) {
    const auto name = TRY(db::query_value<std::string>(
        c, "Error leyendo el nombre del área de impresión",
        "SELECT name FROM logical_printers_local WHERE remote_id = ?1 AND empresa_id IN (0, ?2) "
        "ORDER BY empresa_id = ?2 DESC LIMIT 1",
        *area, empresa_id));
    if (name) area_name = *name;
  }
  return collect_unrouted_products(productos, area.has_value(), code, area_name);
}

// Builds the hand-back for a comanda that was not printed, and returns an error on each path. If
// the area's name cannot be read, that read error is returned and nothing is queued. With queue
// set, the connection must be one that may write.
Error comanda_choice_error(db::Conn& c, std::int64_t empresa_id, const ComandaData& comanda,
                           std::optional<std::int64_t> area, std::int64_t warehouse_id, std::string_view code,
                           std::optional<std::string> failed_printer, bool queue) {
  UnroutedComanda item;
  item.comanda = comanda;
  auto products = logical_printer_name(c, empresa_id, comanda.productos, area, code);
  if (!products.ok()) return std::move(products).error();
  item.products = std::move(*products);
  item.warehouse_id = warehouse_id;
  // Only a failed send marks the item as meant for printing and names the printer that failed; for
  // other codes the given printer is ignored.
  item.print_intent = code == "send_failed";
  if (item.print_intent) item.failed_printer = std::move(failed_printer);
  PrintOrderResult result;
  result.unrouted.push_back(std::move(item));
  result.skipped_no_printer = 1;
  if (queue) {
    // Queueing writes the row's id into the item, so it has to come before the item is encoded
    // below. If it fails, the page still receives the comanda in the error, without a delivery id,
    // and the failure is only logged.
    if (auto queued = queue_comanda_delivery(c, empresa_id, result); !queued.ok()) {
      log::warn("app_lib::commands::printer", queued.error().message);
    }
  }
  // The message is the tag followed at once by the JSON of the one item, so the comanda itself
  // travels inside the error text.
  return Error{"[COMANDA_CHOOSE]" + json::encode_text(result.unrouted.front())};
}

// Asks the area's mapping first, then the printer's name, and answers true when neither has a row.
// A row whose flag is NULL also counts as direct.
Result<bool> is_comanda_direct_print(const RequestCtx&, db::Database& db, std::optional<std::int64_t> logical_printer_id,
                                     std::optional<std::int64_t> warehouse_id,
                                     std::optional<std::string> os_printer_name) {
  auto guard = TRY(db.read());
  auto& c = guard.conn();
  // The answer decides where the comanda goes: a failed read is an error,
  // not the default "direct".
  const auto direct_flag = [&c](std::string_view sql, auto... args) -> Result<std::optional<bool>> {
    constexpr std::string_view kContext = "Error leyendo la impresión directa del área";
    auto st = c.prepare(sql);
    if (!st.ok()) return db::db_error(kContext, st.error());
    int i = 0;
    (st->bind(++i, args), ...);
    auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) return std::optional<bool>{};
    return std::optional<bool>{st->int64(0) != 0};
  };
  if (logical_printer_id) {
    // Warehouse 0 or none accepts the rows of all warehouses. Otherwise a row for the given
    // warehouse is preferred to one without a warehouse, and the highest id breaks a tie.
    const auto by_area = TRY(direct_flag(
        "SELECT COALESCE(impresion_directa, 1) FROM printer_mappings_local WHERE logical_printer_id = ?1 "
        "AND COALESCE(tipo_impresora, 'comandas') = 'comandas' "
        "AND (COALESCE(warehouse_id, 0) = 0 OR warehouse_id = ?2 OR ?2 = 0) "
        "ORDER BY (COALESCE(warehouse_id, 0) = ?2) DESC, id DESC LIMIT 1",
        *logical_printer_id, warehouse_id.value_or(0)));
    if (by_area) return *by_area;
  }
  if (os_printer_name) {
    const std::string name(text::trim_unicode_space(*os_printer_name));
    if (!name.empty()) {
      const auto by_name = TRY(direct_flag(
          "SELECT COALESCE(impresion_directa, 1) FROM printer_mappings_local "
          "WHERE TRIM(LOWER(os_printer_name)) = TRIM(LOWER(?1)) LIMIT 1",
          name));
      if (by_name) return *by_name;
    }
  }
  return true;
}

// Chooses the target in a fixed order: the named printer, the area's mapping, the general printer
// for PedidosYa, and last route_comanda. It then prints, or hands the comanda back when no target
// was found or a routed one failed.
Result<void> print_comanda_for_logical(const RequestCtx& ctx, db::Database& db, PrinterPort& port,
                                       ComandaData comanda, std::optional<std::int64_t> logical_printer_id,
                                       std::optional<std::int64_t> warehouse_id,
                                       std::optional<std::string> os_printer_name, std::optional<bool> force_direct,
                                       std::optional<bool> test_print) {
  const bool queue = !force_direct.value_or(false);
  // The spooler is asked before the read guard is taken, and this one list serves all later checks
  // in the call.
  const auto installed = installed_printers(port);
  ChosenTarget chosen;
  std::int64_t w = 0;
  std::int64_t empresa_id = 0;
  std::optional<std::string> unrouted;
  {
    auto guard = TRY(db.read());
    auto& c = guard.conn();
    empresa_id = TRY(read_current_empresa_id(ctx, c));
    if (comanda.fecha_hora) {
      const auto* zone = TRY(datetime::read_company_timezone(c));
      comanda.fecha_hora = datetime::format_local_datetime(zone, *comanda.fecha_hora);
    }
    // A warehouse that is missing, zero or negative is replaced by the station's own.
    w = warehouse_id && *warehouse_id > 0 ? *warehouse_id : TRY(station_warehouse_id(c));
    std::optional<std::string> named;
    if (os_printer_name) {
      const std::string trimmed(text::trim_unicode_space(*os_printer_name));
      // A named printer that is not installed is ignored without an error, so the comanda goes on
      // to its area's mapping and the steps after it.
      if (!trimmed.empty() && is_installed(installed, trimmed)) named = trimmed;
    }
    // No mapping sends the comanda to the fallbacks; a failed read refuses,
    // as it would reach another printer.
    std::optional<PrinterTarget> area_mapping;
    if (logical_printer_id && has_area(TRY(list_comanda_printer_targets(c, empresa_id, w)), *logical_printer_id)) {
      area_mapping = TRY(find_mapping_by_logical_printer(c, *logical_printer_id, w, binding_for(w)));
    }
    if (named) {
      chosen.target = TRY(find_mapping_by_os_printer(c, *named));
      auto copies = TRY(comanda_copies_for_printer(c, *named, logical_printer_id, w));
      // The count saved for this printer is used if there is one, otherwise the general setting. A
      // value below 2 prints one copy.
      chosen.target.comanda_copies = copies ? *copies : TRY(load_printer_settings(c)).comanda_copies;
    } else if (area_mapping) {
      // The mapping is taken without asking whether its printer is installed. That is tested just
      // before sending, and a failure there is a plain error and not a move to the fallbacks.
      chosen.target = std::move(*area_mapping);
    } else if (is_pedidosya(comanda.plataforma)) {
      chosen.target = TRY(load_printer_settings(c));
    } else {
      // A test print checks one given configuration, so it stops here; letting it reach the router
      // could print on a different printer and seem to succeed.
      if (test_print.value_or(false)) {
        return Error{"No se encontr\u00f3 la impresora de esta configuraci\u00f3n. Revisa Configuraci\u00f3n "
                     "\u2192 Impresoras."};
      }
      auto routed =
          TRY(route_comanda(c, installed, empresa_id, logical_printer_id, w, ComandaFallbacks::Allowed));
      if (routed.target) {
        chosen = {std::move(*routed.target), TargetKind::Routed};
      } else {
        // The code is kept and the hand-back waits until this block has ended, because the read
        // guard is still held here and queueing takes the lock.
        unrouted = std::move(routed.code);
      }
    }
  }
  if (unrouted) {
    auto guard = TRY(hand_back_hold(db, queue));
    // No printer was tried on this path, so none is named as failed.
    return comanda_choice_error(guard.conn(), empresa_id, comanda, logical_printer_id, w, *unrouted, std::nullopt,
                                queue);
  }
  auto sent = [&]() -> Result<void> {
    // A blank or uninstalled printer becomes the same kind of failure as a refused job, so both
    // follow the one path below.
    if (auto why = unprintable(installed, chosen.target)) return Error{*why};
    return print_comanda_copies(port, comanda, chosen.target, chosen.target.comanda_copies);
  }();
  if (sent.ok()) return success();
  log::warn("app_lib::commands::printer", "[rt-comanda] error enviando a '{}': {}", chosen.target.printer_name,
              sent.error().message);
  // The caller's choice or the configuration picked this printer, so its error is returned as it
  // is and nothing is queued.
  if (chosen.kind == TargetKind::Direct) return sent;
  auto guard = TRY(hand_back_hold(db, queue));
  // Reached only for a routed target. With several copies, the first may already have been sent
  // when a later one failed, and the whole comanda is handed back all the same.
  return comanda_choice_error(guard.conn(), empresa_id, comanda, logical_printer_id, w, "send_failed",
                              chosen.target.printer_name, queue);
}

}  // namespace mq::printer
