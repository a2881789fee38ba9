// The general printer settings: row 1 of printer_settings.
#include <algorithm>

#include "commands/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"

namespace mq::printer {
namespace {

// Keeps the general printer settings in a single database row and turns it into
// PrinterSettingsData and back. Both loaders go through read_settings_row, which tells apart no
// row, a converted row and a row whose values cannot be read. load_printer_settings answers the
// first and last with defaults, while get_printer_settings creates a missing row and reports an
// unreadable one. save_printer_settings upserts, so it needs no earlier read.
constexpr std::string_view kSettingsSql =
    "SELECT printer_name, paper_width_mm, content_width_mm, margin_top_mm, margin_right_mm, margin_bottom_mm, "
    "margin_left_mm, scale_percent, COALESCE(document_format, 'ticket'), COALESCE(a4_printer_name, ''), "
    "COALESCE(auto_print_sales, 0), COALESCE(auto_print_cash_movements, 0), COALESCE(auto_print_expenses, 0), "
    "COALESCE(comanda_copies, 1), COALESCE(precuenta_copies, 1), COALESCE(ticket_copies, 1) "
    "FROM printer_settings WHERE id = 1";

// The 16 columns strictly: a value of another storage class (NULL included)
// fails the row.
Result<PrinterSettingsData> printer_settings_row(const db::Stmt& s) {
  PrinterSettingsData d;
  // The indices follow the column order of kSettingsSql, so a column moved there must move here
  // too. Columns 0 to 7 have no COALESCE and a NULL in them fails the row; for 8 to 15 the query
  // puts in a substitute, such as 1 for a NULL copy count.
  d.printer_name = TRY(db::read_text(s, 0));
  d.paper_width_mm = TRY(db::read_int(s, 1));
  d.content_width_mm = TRY(db::read_real(s, 2));
  d.margin_top_mm = TRY(db::read_real(s, 3));
  d.margin_right_mm = TRY(db::read_real(s, 4));
  d.margin_bottom_mm = TRY(db::read_real(s, 5));
  d.margin_left_mm = TRY(db::read_real(s, 6));
  d.scale_percent = TRY(db::read_int(s, 7));
  d.document_format = TRY(db::read_text(s, 8));
  d.a4_printer_name = TRY(db::read_text(s, 9));
  d.auto_print_sales = TRY(db::read_flag(s, 10));
  d.auto_print_cash_movements = TRY(db::read_flag(s, 11));
  d.auto_print_expenses = TRY(db::read_flag(s, 12));
  d.comanda_copies = TRY(db::read_int(s, 13));
  d.precuenta_copies = TRY(db::read_int(s, 14));
  d.ticket_copies = TRY(db::read_int(s, 15));
  // Not a stored column: a row read gets true here, and save_printer_settings does not write the
  // field.
  d.impresion_directa = true;
  return d;
}

// The stored row: none when missing; an unreadable row is the row's error,
// a failing statement the engine's, told apart by the caller.
struct SettingsRead {
  std::optional<Result<PrinterSettingsData>> row;
};

Result<SettingsRead> read_settings_row(db::Conn& c, std::string_view context) {
  auto st = c.prepare(kSettingsSql);
  if (!st.ok()) return db::db_error(context, st.error());
  auto found = st->step();
  if (!found.ok()) return db::db_error(context, found.error());
  if (!*found) return SettingsRead{};
  // A conversion error travels inside row, not as this function's own error, which is what lets
  // one loader ignore it and the other report it.
  return SettingsRead{printer_settings_row(*st)};
}

}  // namespace

std::string default_document_format() { return "ticket"; }

// Works on the caller's connection and takes no lock itself. A failing statement is still returned
// as an error.
Result<PrinterSettingsData> load_printer_settings(db::Conn& c) {
  auto read = TRY(read_settings_row(c, "Error al leer configuracion de impresora"));
  // An unreadable stored value prints with the defaults; only the settings
  // screen reports it.
  if (!read.row || !read.row->ok()) return PrinterSettingsData{};
  return std::move(*read.row).value();
}

Result<PrinterSettingsData> get_printer_settings(const RequestCtx&, db::Database& db) {
  auto guard = db.lock();
  auto read = TRY(read_settings_row(guard.conn(), "Error al leer configuracion de impresora"));
  if (read.row) {
    if (!read.row->ok()) return db::db_error("Error al leer configuracion de impresora", read.row->error());
    return std::move(*read.row).value();
  }
  // Runs under the same guard as the read that found nothing. Columns other than id and updated_at
  // are left to the table's definition, and the answer is the struct's defaults, not a read-back.
  TRY(db::execute(guard.conn(), "Error al crear configuracion por defecto",
                  "INSERT INTO printer_settings (id, updated_at) VALUES (1, ?1)", time::now_rfc3339()));
  return PrinterSettingsData{};
}

Result<void> save_printer_settings(const RequestCtx&, db::Database& db, PrinterSettingsData settings) {
  // The trimmed, lower-case form is both checked and stored, so " A4 " is saved as a4. A refusal
  // comes before the lock and the write.
  const std::string format = text::ascii_lower(text::trim_unicode_space(settings.document_format));
  if (format != "ticket" && format != "a4") return Error{"Formato de comprobante inválido; use ticket o a4"};
  // Counts of 0 or -3 become 1, while 4 stays 4.
  const auto at_least_one = [](std::int64_t copies) { return std::max<std::int64_t>(copies, 1); };
  auto guard = db.lock();
  // Arguments bind by position to ?1 through ?17. A new column must also be named in the DO UPDATE
  // list, or saves over an existing row would leave its old value.
  TRY(db::execute(
      guard.conn(), "Error al guardar configuracion",
      "INSERT INTO printer_settings (id, printer_name, paper_width_mm, content_width_mm, margin_top_mm, "
      "margin_right_mm, margin_bottom_mm, margin_left_mm, scale_percent, document_format, a4_printer_name, "
      "auto_print_sales, auto_print_cash_movements, auto_print_expenses, comanda_copies, precuenta_copies, "
      "ticket_copies, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
      "?17) ON CONFLICT(id) DO UPDATE SET printer_name = excluded.printer_name, paper_width_mm = "
      "excluded.paper_width_mm, content_width_mm = excluded.content_width_mm, margin_top_mm = "
      "excluded.margin_top_mm, margin_right_mm = excluded.margin_right_mm, margin_bottom_mm = "
      "excluded.margin_bottom_mm, margin_left_mm = excluded.margin_left_mm, scale_percent = "
      "excluded.scale_percent, document_format = excluded.document_format, a4_printer_name = "
      "excluded.a4_printer_name, auto_print_sales = excluded.auto_print_sales, auto_print_cash_movements = "
      "excluded.auto_print_cash_movements, auto_print_expenses = excluded.auto_print_expenses, comanda_copies = "
      "excluded.comanda_copies, precuenta_copies = excluded.precuenta_copies, ticket_copies = "
      "excluded.ticket_copies, updated_at = excluded.updated_at",
      settings.printer_name, settings.paper_width_mm, settings.content_width_mm, settings.margin_top_mm,
      settings.margin_right_mm, settings.margin_bottom_mm, settings.margin_left_mm, settings.scale_percent, format,
      std::string(text::trim_unicode_space(settings.a4_printer_name)), settings.auto_print_sales,
      settings.auto_print_cash_movements, settings.auto_print_expenses, at_least_one(settings.comanda_copies),
      at_least_one(settings.precuenta_copies), at_least_one(settings.ticket_copies), time::now_rfc3339()));
  return success();
}

}  // namespace mq::printer
