// Which printer, geometry and copies each document gets: the general
// printer, a role's mapping or area, or an area's comanda mapping.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "commands/printing/printer/operations.hpp"
#include "commands/printing/printer/receipt_frame.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {
namespace {

// Turns a document role, an area or a printer name into one printer target, reading
// printer_mappings_local and the general settings. The mapping lookups share one column list and
// one reader, so they differ only in which rows they admit and how they rank them. An empty result
// means that no usable printer was found and lets the next step run, while a failing statement
// ends the whole resolution as an error. Functions that take a connection rely on the caller's
// guard; those that take the database open a read guard themselves.
constexpr std::string_view kMappingReadContext = "Error al leer asignaciones de impresora";

// The columns every mapping lookup selects, named as the fields of its row.
#define MQ_MAPPING_TARGET_COLUMNS                                                                          \
  "os_printer_name AS printer_name, paper_width_mm, content_width_mm, margin_top_mm, margin_right_mm, "    \
  "margin_bottom_mm, margin_left_mm, scale_percent, COALESCE(impresion_directa, 1) AS impresion_directa, " \
  "COALESCE(copies, 1) AS copies"

// A mapping as its lookups read it: the printer's geometry and one number of
// copies for every document.
struct MappingTargetRow {
  std::string printer_name;
  std::int64_t paper_width_mm = 0;
  double content_width_mm = 0;
  double margin_top_mm = 0;
  double margin_right_mm = 0;
  double margin_bottom_mm = 0;
  double margin_left_mm = 0;
  std::int64_t scale_percent = 0;
  // A NULL flag is selected as 1, so a mapping prints directly unless it says otherwise.
  bool impresion_directa = false;
  std::int64_t copies = 0;
};
constexpr auto json_record(const MappingTargetRow*) { return json::record_of<MappingTargetRow>("MappingTargetRow"); }

// Keeps a mapping's copies between 1 and 5: a stored 0 becomes 1 and a stored 9 becomes 5.
std::int64_t clamp_copies(std::int64_t copies) { return std::clamp<std::int64_t>(copies, 1, 5); }

bool is_blank(std::string_view name) { return text::trim_unicode_space(name).empty(); }

// Fields a mapping does not hold keep the target's defaults: format "ticket", no A4 printer and
// the automatic printing flags off.
PrinterTarget mapping_target(MappingTargetRow row) {
  PrinterTarget t;
  t.printer_name = std::move(row.printer_name);
  t.paper_width_mm = row.paper_width_mm;
  t.content_width_mm = row.content_width_mm;
  t.margin_top_mm = row.margin_top_mm;
  t.margin_right_mm = row.margin_right_mm;
  t.margin_bottom_mm = row.margin_bottom_mm;
  t.margin_left_mm = row.margin_left_mm;
  t.scale_percent = row.scale_percent;
  t.impresion_directa = row.impresion_directa;
  // The mapping has a single count, so a stored 3 gives three copies of whichever document is
  // printed.
  t.comanda_copies = t.precuenta_copies = t.ticket_copies = clamp_copies(row.copies);
  return t;
}

// The first row of a mapping lookup as a target; none when there is no row
// or the row cannot be read (that mapping then names no printer).
Result<std::optional<PrinterTarget>> first_mapping(db::Conn& c, std::string_view sql,
                                                   const std::vector<db::SqlValue>& values) {
  auto st = db::prepare_bound(c, sql, values);
  if (!st.ok()) return db::db_error(kMappingReadContext, st.error());
  const auto columns = db::RecordColumns<MappingTargetRow>::of(*st);
  if (!columns.ok()) return db::db_error(kMappingReadContext, columns.error());
  auto found = st->step();
  if (!found.ok()) return db::db_error(kMappingReadContext, found.error());
  if (!*found) return std::optional<PrinterTarget>{};
  // Only the top row is read. If it cannot be read, lower-ranked rows are not tried, so the ORDER
  // BY of each query decides alone.
  auto row = columns->read(*st);
  if (!row.ok()) return std::optional<PrinterTarget>{};
  return std::optional<PrinterTarget>{mapping_target(std::move(row).value())};
}

// Turns a target with a blank name into none, so that callers move on to their next step. It sees
// the row that already won the LIMIT 1, so a blank winner is not replaced by the runner-up.
std::optional<PrinterTarget> named(std::optional<PrinterTarget> target) {
  if (target && is_blank(target->printer_name)) return std::nullopt;
  return target;
}

// Step A: the role's own mapping for this station's warehouse.
Result<std::optional<PrinterTarget>> role_mapping(db::Conn& c, std::string_view use) {
  const std::int64_t w = TRY(station_warehouse_id(c));
  // A mapping of the station's own warehouse beats one without a warehouse, and the higher id
  // breaks ties. For station warehouse 3, a mapping for 3 with id 5 wins over a general one with
  // id 9. A station at 0 admits the mappings of all warehouses but still ranks those without one
  // first.
  auto row = TRY(first_mapping(c,
                               "SELECT " MQ_MAPPING_TARGET_COLUMNS
                               " FROM printer_mappings_local WHERE COALESCE(tipo_impresora, 'comandas') = ?1 "
                               "AND (COALESCE(warehouse_id, 0) = 0 OR warehouse_id = ?2 OR ?2 = 0) "
                               "ORDER BY (COALESCE(warehouse_id, 0) = ?2) DESC, id DESC LIMIT 1",
                               {std::string(use), w}));
  return named(std::move(row));
}

// Step B: the newest comanda mapping of the role's area, with the general
// settings' pre-bill and ticket copies.
Result<std::optional<PrinterTarget>> role_area(db::Conn& c, std::string_view role) {
  // A column name cannot be a bound parameter, so it is joined into the SQL from one of two
  // literals and never from the role's text. Roles other than "ticket" read the pre-bill column.
  const std::string column = role == "ticket" ? "ticket_logical_printer_id" : "precuenta_logical_printer_id";
  // The typeof test drops a NULL or non-integer area, which then counts as no area chosen.
  auto area = db::query_value<std::int64_t>(
      c, "Error al leer configuracion de impresora",
      "SELECT " + column + " FROM printer_settings WHERE id = 1 AND typeof(" + column + ") = 'integer'");
  if (!area.ok()) return std::move(area).error();
  if (!*area) return std::optional<PrinterTarget>{};
  auto target = named(TRY(first_mapping(c,
                                        "SELECT " MQ_MAPPING_TARGET_COLUMNS
                                        " FROM printer_mappings_local WHERE logical_printer_id = ?1 "
                                        "AND COALESCE(tipo_impresora, 'comandas') = 'comandas' "
                                        "ORDER BY id DESC LIMIT 1",
                                        {**area})));
  if (!target) return target;
  // Replaces two of the three counts that the mapping filled in. With mapping copies 3 and general
  // ticket copies 2, the ticket prints 2 while comanda_copies stays 3.
  const auto settings = TRY(load_printer_settings(c));
  target->precuenta_copies = settings.precuenta_copies;
  target->ticket_copies = settings.ticket_copies;
  return target;
}

// Step C: the general printer.
Result<std::optional<PrinterTarget>> general_printer(db::Conn& c) {
  // A missing or unreadable settings row loads as defaults with an empty name, so it ends here as
  // no printer and not as an error.
  auto settings = TRY(load_printer_settings(c));
  if (is_blank(settings.printer_name)) return std::optional<PrinterTarget>{};
  return std::optional<PrinterTarget>{std::move(settings)};
}

// `use` is the tipo_impresora value searched in the mappings, while `role` picks the area column
// in the settings. They differ for sale tickets: "tickets_venta" against "ticket".
Result<std::optional<PrinterTarget>> mapping_then_area_then_general(db::Conn& c, std::string_view role,
                                                                    std::string_view use) {
  if (auto found = TRY(role_mapping(c, use))) return found;
  if (auto found = TRY(role_area(c, role))) return found;
  return general_printer(c);
}

}  // namespace

// Gives 0 when the station has no row, no warehouse or a non-integer one. The lookups treat 0 as
// "no warehouse", so it must not be used as a real warehouse id.
Result<std::int64_t> station_warehouse_id(db::Conn& c) {
  auto w = TRY(db::query_value<std::int64_t>(
      c, "Error al leer la estación de impresión",
      "SELECT COALESCE(warehouse_id, 0) FROM client_printer_config_local WHERE id = 1 "
      "AND typeof(COALESCE(warehouse_id, 0)) = 'integer'"));
  return w.value_or(0);
}

Result<bool> is_restaurant_company(db::Conn& c) {
  auto types = db::query_value<std::string>(c, "Error al leer el modo de la empresa",
                                            "SELECT CAST(COALESCE(type_company_json, '[]') AS TEXT) "
                                            "FROM auth_session WHERE id = 1");
  if (!types.ok()) return std::move(types).error();
  // Without a session row the company counts as a restaurant, which puts the mappings ahead of the
  // general printer for tickets.
  if (!*types) return true;
  // With exceptions turned off, malformed JSON gives a discarded value that is not an array, so
  // the permission below decides.
  const auto parsed = nlohmann::json::parse(**types, nullptr, false);
  if (parsed.is_array()) {
    for (const auto& element : parsed) {
      if (element.is_string() && element.get<std::string>() == "Restaurante") return true;
    }
  }
  // Also reached when the list is valid but lacks the exact text "Restaurante"; the enabled
  // permission alone is then enough.
  return db::query_exists(c, "Error al leer el modo de la empresa",
                          "SELECT 1 FROM permissions WHERE name = 'pos_restaurante' AND enabled = 1");
}

// The order depends on role and company. Pre-bills, and tickets in a restaurant, try the role's
// mapping, then its area, then the general printer. Other roles use the general printer only.
Result<std::optional<PrinterTarget>> resolve_role_printer_target(db::Conn& c, std::string_view role) {
  if (role == "precuenta") return mapping_then_area_then_general(c, role, "precuenta");
  if (role != "ticket") return general_printer(c);
  if (TRY(is_restaurant_company(c))) return mapping_then_area_then_general(c, role, "tickets_venta");
  // Outside restaurants the general printer comes first, so a sale-ticket mapping counts only
  // while the general name is blank.
  if (auto general = TRY(general_printer(c))) return general;
  if (auto found = TRY(role_mapping(c, "tickets_venta"))) return found;
  if (auto found = TRY(role_area(c, role))) return found;
  return std::optional<PrinterTarget>{};
}

Result<std::optional<PrinterTarget>> find_mapping_by_logical_printer(db::Conn& c, std::int64_t logical_printer_id,
                                                                     std::optional<std::int64_t> warehouse_id,
                                                                     StationBinding binding) {
  const std::int64_t w = warehouse_id.value_or(0);
  const std::int64_t unbound = binding == StationBinding::Unbound ? 1 : 0;
  // An unbound station (?3 = 1) with warehouse 0 accepts mappings of any warehouse, and rows
  // without a printer name stay in the ranking. Otherwise warehouse 0 accepts only mappings
  // without a warehouse, and unnamed rows are skipped, so a named row of lower rank can win.
  auto row = TRY(first_mapping(c,
                               "SELECT " MQ_MAPPING_TARGET_COLUMNS
                               " FROM printer_mappings_local WHERE logical_printer_id = ?1 "
                               "AND COALESCE(tipo_impresora, 'comandas') = 'comandas' "
                               "AND (?3 = 1 OR TRIM(COALESCE(os_printer_name, '')) <> '') "
                               "AND (COALESCE(warehouse_id, 0) = 0 OR warehouse_id = ?2 OR (?2 = 0 AND ?3 = 1)) "
                               "ORDER BY (COALESCE(warehouse_id, 0) = ?2) DESC, id DESC LIMIT 1",
                               {logical_printer_id, w, unbound}));
  // Still needed after the SQL filter: that filter is off for unbound stations, and SQLite's TRIM
  // strips plain spaces only.
  return named(std::move(row));
}

Result<PrinterTarget> find_mapping_by_os_printer(db::Conn& c, std::string_view os_printer_name) {
  // The name matches without regard to surrounding spaces or ASCII case. Neither use nor warehouse
  // is filtered, so the newest mapping of that printer gives the geometry, whatever it was made
  // for.
  auto row = TRY(first_mapping(c,
                               "SELECT " MQ_MAPPING_TARGET_COLUMNS
                               " FROM printer_mappings_local WHERE TRIM(LOWER(os_printer_name)) = TRIM(LOWER(?1)) "
                               "ORDER BY id DESC LIMIT 1",
                               {std::string(os_printer_name)}));
  if (row) return std::move(*row);
  // A printer without a readable mapping borrows the general settings' geometry and copies under
  // the requested name, so this lookup gives a target for any name.
  auto settings = TRY(load_printer_settings(c));
  settings.printer_name = std::string(os_printer_name);
  return settings;
}

Result<std::optional<std::int64_t>> comanda_copies_for_printer(db::Conn& c, std::string_view os_printer_name,
                                                               std::optional<std::int64_t> logical_printer_id,
                                                               std::int64_t warehouse_id) {
  // Among the printer's comanda mappings, the one of the given area ranks first, then the one of
  // the given warehouse, then the newest. Without an area -1 is bound, and where no row holds that
  // id the other two keys decide.
  auto copies = TRY(db::query_value<std::int64_t>(
      c, kMappingReadContext,
      "SELECT COALESCE(copies, 1) FROM printer_mappings_local WHERE COALESCE(tipo_impresora, 'comandas') = "
      "'comandas' AND TRIM(LOWER(os_printer_name)) = TRIM(LOWER(?1)) AND typeof(COALESCE(copies, 1)) = 'integer' "
      "ORDER BY (logical_printer_id = ?2) DESC, (COALESCE(warehouse_id, 0) = ?3) DESC, id DESC LIMIT 1",
      std::string(os_printer_name), logical_printer_id.value_or(-1), warehouse_id));
  // None tells the caller that no comanda mapping gave a count, which is different from a mapping
  // that asks for 1 copy.
  if (!copies) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{clamp_copies(*copies)};
}

Result<PrinterTarget> resolve_receipt_printer(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  return choose_receipt_printer(guard.conn());
}

Result<PrinterTarget> resolve_role_printer(const RequestCtx&, db::Database& db, const std::string& role) {
  auto guard = TRY(db.read());
  auto target = TRY(resolve_role_printer_target(guard.conn(), role));
  // Here an empty resolution becomes an error, so callers of this function always get a target on
  // success.
  if (!target) return Error{"No hay impresora configurada"};
  return std::move(*target);
}

#undef MQ_MAPPING_TARGET_COLUMNS

}  // namespace mq::printer
