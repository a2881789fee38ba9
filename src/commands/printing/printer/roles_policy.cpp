// The areas that print pre-bills and sale tickets, and how this station
// prints its sale tickets.
#include "commands/printing/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {
namespace {

// The sale-ticket mapping a station prints with.
struct TicketMappingDirectRow {
  std::string os_printer_name;
  // Selected as 1 when the column is NULL, so an unset flag means direct printing.
  bool impresion_directa = false;
};
constexpr auto json_record(const TicketMappingDirectRow*) {
  return json::record_of<TicketMappingDirectRow>("TicketMappingDirectRow");
}

// The direct-print flag of this station's sale-ticket mapping; none when the
// winning mapping names no printer.
Result<std::optional<bool>> ticket_mapping_direct(db::Conn& c) {
  const std::int64_t w = TRY(station_warehouse_id(c));
  constexpr std::string_view context = "Error al leer asignaciones de impresora";
  // Uses the same filter and ranking as the role lookup for "tickets_venta", so the flag comes
  // from the mapping that would print the ticket. Change both queries together, or the policy may
  // describe one printer while the ticket goes to another.
  auto st = db::prepare_bound(c,
                              "SELECT COALESCE(os_printer_name, '') AS os_printer_name, "
                              "COALESCE(impresion_directa, 1) AS impresion_directa "
                              "FROM printer_mappings_local WHERE COALESCE(tipo_impresora, 'comandas') = ?1 "
                              "AND (COALESCE(warehouse_id, 0) = 0 OR warehouse_id = ?2 OR ?2 = 0) "
                              "ORDER BY (COALESCE(warehouse_id, 0) = ?2) DESC, id DESC LIMIT 1",
                              {std::string("tickets_venta"), w});
  if (!st.ok()) return db::db_error(context, st.error());
  const auto columns = db::RecordColumns<TicketMappingDirectRow>::of(*st);
  if (!columns.ok()) return db::db_error(context, columns.error());
  auto found = st->step();
  if (!found.ok()) return db::db_error(context, found.error());
  if (!*found) return std::optional<bool>{};
  auto row = columns->read(*st);
  // An unreadable winner or one with a blank name gives no flag. The caller can thus tell "no
  // mapping" from a mapping that is set to false.
  if (!row.ok() || text::trim_unicode_space(row->os_printer_name).empty()) return std::optional<bool>{};
  return std::optional<bool>{row->impresion_directa};
}

}  // namespace

// Before row 1 exists both roles come back absent; a failed read is reported instead of passing
// for "no roles".
Result<PrinterRoles> get_printer_roles(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  auto roles = db::read_record<PrinterRoles>(guard.conn(),
                                             "SELECT precuenta_logical_printer_id, ticket_logical_printer_id FROM "
                                             "printer_settings WHERE id = 1",
                                             {});
  if (!roles.ok()) return db::db_error("Error al leer roles de impresora", roles.error());
  return roles->value_or(PrinterRoles{});
}

Result<void> save_printer_roles(const RequestCtx&, db::Database& db, std::optional<std::int64_t> precuenta_area,
                                std::optional<std::int64_t> ticket_area) {
  auto guard = db.lock();
  // Both areas are overwritten on each call, so a caller changing one must pass the current value
  // of the other as well. On an existing row only these columns and updated_at change, which
  // leaves the printer, geometry and copies in row 1 as they were.
  TRY(db::execute(guard.conn(), "Error al guardar roles de impresora",
                  "INSERT INTO printer_settings (id, precuenta_logical_printer_id, ticket_logical_printer_id, "
                  "updated_at) VALUES (1, ?1, ?2, ?3) ON CONFLICT(id) DO UPDATE SET precuenta_logical_printer_id = "
                  "excluded.precuenta_logical_printer_id, ticket_logical_printer_id = "
                  "excluded.ticket_logical_printer_id, updated_at = excluded.updated_at",
                  precuenta_area, ticket_area, time::now_rfc3339()));
  return success();
}

// Combines the stored preference with what ticket resolution finds, all under one read guard. The
// optional fields stay absent when nothing decides them, which is not the same as false.
Result<PrintPolicy> get_print_policy(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  PrintPolicy policy;
  auto preference = TRY(db::query_value<std::string>(
      c, "Error al leer la preferencia de impresión",
      "SELECT value FROM app_meta WHERE key = 'lan_print_direct_preference' AND typeof(value) = 'text'"));
  // Only the exact texts "1" and "0" count. A missing row or any other value leaves the preference
  // unset.
  if (preference == "1") policy.lan_direct_print = true;
  if (preference == "0") policy.lan_direct_print = false;
  // Runs the full ticket resolution but keeps only whether it found a printer; a database error
  // still fails the call.
  policy.ticket_printer_configured = TRY(resolve_role_printer_target(c, "ticket")).has_value();
  const bool restaurant = TRY(is_restaurant_company(c));
  const bool general_named = !text::trim_unicode_space(TRY(load_printer_settings(c)).printer_name).empty();
  // Follows the order of ticket resolution. Outside restaurants a named general printer wins, so
  // the mapping's flag would describe a printer that is not used and the field is left absent.
  // With a blank general name, or in a restaurant, the mapping is consulted.
  if (restaurant || !general_named) policy.ticket_config_direct = TRY(ticket_mapping_direct(c));
  return policy;
}

// No role carries a direct-print override in this system.
Result<void> role_direct_print(const RequestCtx&, const std::string&) { return success(); }

Result<void> set_lan_print_direct_preference(const RequestCtx&, db::Database& db, bool enabled) {
  auto guard = db.lock();
  // The row is created when missing: a terminal's first choice must stick.
  TRY(db::execute(guard.conn(), "Error al guardar la preferencia de impresión",
                  "INSERT INTO app_meta (key, value, updated_at) VALUES ('lan_print_direct_preference', ?1, "
                  "datetime('now')) ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = "
                  "excluded.updated_at",
                  std::string(enabled ? "1" : "0")));
  return success();
}

}  // namespace mq::printer
