// The general printer settings: row 1 of printer_settings.
#include <algorithm>

#include "commands/printing/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"

namespace mq::printer {
namespace {

// Loads and saves the single row of general printer settings. Both readers share one strict row
// read, which keeps a failing statement, a missing row and an unreadable row apart, and each
// reader decides what the last two mean. Printing code gets defaults in both cases, while the
// settings screen creates a missing row and reports an unreadable one. Saving checks and
// normalises the values first, then writes the whole record in one upsert.
constexpr std::string_view kSettingsSql =
    "SELECT printer_name, paper_width_mm, content_width_mm, margin_top_mm, margin_right_mm, margin_bottom_mm, "
    "margin_left_mm, scale_percent, COALESCE(document_format, 'ticket') AS document_format, "
    "COALESCE(a4_printer_name, '') AS a4_printer_name, COALESCE(auto_print_sales, 0) AS auto_print_sales, "
    "COALESCE(auto_print_cash_movements, 0) AS auto_print_cash_movements, "
    "COALESCE(auto_print_expenses, 0) AS auto_print_expenses, COALESCE(comanda_copies, 1) AS comanda_copies, "
    "COALESCE(precuenta_copies, 1) AS precuenta_copies, COALESCE(ticket_copies, 1) AS ticket_copies "
    "FROM printer_settings WHERE id = 1";

// Row 1 read strictly: a value of another storage class (NULL included)
// fails the row. The settings record's own table cannot name these columns:
// its text defaults do not fit a constant table.
struct StoredPrinterSettingsRow {
  std::string printer_name;
  std::int64_t paper_width_mm = 0;
  double content_width_mm = 0;
  double margin_top_mm = 0;
  double margin_right_mm = 0;
  double margin_bottom_mm = 0;
  double margin_left_mm = 0;
  std::int64_t scale_percent = 0;
  // From this field on the SELECT replaces NULL with a default, so only a value of the wrong type
  // can fail the row. For the name, geometry and scale above, a NULL fails it too.
  std::string document_format;
  std::string a4_printer_name;
  bool auto_print_sales = false;
  bool auto_print_cash_movements = false;
  bool auto_print_expenses = false;
  std::int64_t comanda_copies = 0;
  std::int64_t precuenta_copies = 0;
  std::int64_t ticket_copies = 0;
};
constexpr auto json_record(const StoredPrinterSettingsRow*) {
  return json::record_of<StoredPrinterSettingsRow>("StoredPrinterSettingsRow");
}

// The general printer has no switch of its own: it prints directly.
PrinterSettingsData stored_printer_settings(StoredPrinterSettingsRow row) {
  // Designated initializers must follow the order in which PrinterSettingsData declares its
  // fields. A field added there and forgotten here compiles and silently keeps its default.
  return PrinterSettingsData{.printer_name = std::move(row.printer_name),
                             .paper_width_mm = row.paper_width_mm,
                             .content_width_mm = row.content_width_mm,
                             .margin_top_mm = row.margin_top_mm,
                             .margin_right_mm = row.margin_right_mm,
                             .margin_bottom_mm = row.margin_bottom_mm,
                             .margin_left_mm = row.margin_left_mm,
                             .scale_percent = row.scale_percent,
                             .document_format = std::move(row.document_format),
                             .a4_printer_name = std::move(row.a4_printer_name),
                             .auto_print_sales = row.auto_print_sales,
                             .auto_print_cash_movements = row.auto_print_cash_movements,
                             .auto_print_expenses = row.auto_print_expenses,
                             .comanda_copies = row.comanda_copies,
                             .precuenta_copies = row.precuenta_copies,
                             .ticket_copies = row.ticket_copies,
                             .impresion_directa = true};
}

// The stored row: none when missing; an unreadable row is the row's error,
// a failing statement the engine's, told apart by the caller.
struct SettingsRead {
  // Holds three outcomes: empty for no row, an error for a row that was found but not readable,
  // and a value for a good row. Check that it is present before looking into the inner result.
  std::optional<Result<PrinterSettingsData>> row;
};

// Engine failures travel in the outer result, so a caller's TRY passes them on at once. The state
// of the row travels inside SettingsRead, where TRY does not touch it.
Result<SettingsRead> read_settings_row(db::Conn& c, std::string_view context) {
  auto st = c.prepare(kSettingsSql);
  if (!st.ok()) return db::db_error(context, st.error());
  const auto columns = db::RecordColumns<StoredPrinterSettingsRow>::of(*st);
  if (!columns.ok()) return db::db_error(context, columns.error());
  auto found = st->step();
  if (!found.ok()) return db::db_error(context, found.error());
  if (!*found) return SettingsRead{};
  auto row = columns->read(*st);
  // The row's error is wrapped as a successful read on purpose; returned directly, it would look
  // like a failing statement and load_printer_settings could not fall back to defaults.
  if (!row.ok()) return SettingsRead{std::move(row).error()};
  return SettingsRead{stored_printer_settings(std::move(row).value())};
}

}  // namespace

// The same word is the default in PrinterSettingsData and in the SELECT's COALESCE, and it is one
// of the two formats that saving accepts. Change them together.
std::string default_document_format() { return "ticket"; }

// Gives usable settings even when row 1 is missing or unreadable, and writes nothing, so it also
// works under a read guard. The defaults have an empty printer name, which the resolution steps
// take as no general printer. Only a failing statement is returned as an error.
Result<PrinterSettingsData> load_printer_settings(db::Conn& c) {
  auto read = TRY(read_settings_row(c, "Error al leer configuracion de impresora"));
  // An unreadable stored value prints with the defaults; only the settings
  // screen reports it.
  if (!read.row || !read.row->ok()) return PrinterSettingsData{};
  return std::move(*read.row).value();
}

Result<PrinterSettingsData> get_printer_settings(const RequestCtx&, db::Database& db) {
  // Takes the write lock although it mostly reads, because a missing row is inserted below.
  // Holding one guard across the read and the insert keeps the two steps together.
  auto guard = db.lock();
  auto read = TRY(read_settings_row(guard.conn(), "Error al leer configuracion de impresora"));
  if (read.row) {
    // An unreadable row is reported and left as it is; creating defaults is only for a row that
    // does not exist.
    if (!read.row->ok()) return db::db_error("Error al leer configuracion de impresora", read.row->error());
    return std::move(*read.row).value();
  }
  // Only the id and the time are given, so the other columns take the table's own defaults. The
  // record returned next holds the struct's defaults and is not read back, so the two sets should
  // agree or the next call may show other values.
  TRY(db::execute(guard.conn(), "Error al crear configuracion por defecto",
                  "INSERT INTO printer_settings (id, updated_at) VALUES (1, ?1)", time::now_rfc3339()));
  return PrinterSettingsData{};
}

Result<void> save_printer_settings(const RequestCtx&, db::Database& db, PrinterSettingsData settings) {
  // Both names are measured as received, before the A4 name is trimmed, so surrounding spaces
  // count towards the bound.
  TRY(text::check_text_bounds({{"El nombre de la impresora", settings.printer_name, text::kNameBound},
                               {"El nombre de la impresora A4", settings.a4_printer_name, text::kNameBound}}));
  // Spaces around the format and its letter case do not matter: " A4 " is stored as "a4". An empty
  // format is refused, not replaced by the default.
  const std::string format = text::ascii_lower(text::trim_unicode_space(settings.document_format));
  if (format != "ticket" && format != "a4") return Error{"Formato de comprobante inválido; use ticket o a4"};
  // Raises 0 or a negative count to 1 but sets no upper limit, so 9 is stored as 9, unlike a
  // mapping's copies, which are capped at 5.
  const auto at_least_one = [](std::int64_t copies) { return std::max<std::int64_t>(copies, 1); };
  // Taken only after the checks, so a refused save never waits for the lock.
  auto guard = db.lock();
  // Creates row 1 or overwrites it with every value passed, so callers must send the complete
  // settings and not just the changed ones. The two role areas in the same row are not named here
  // and survive an update. impresion_directa is not stored either: reading always sets it to true.
  // The arguments are bound by position, so a new column needs its placeholder, its argument and
  // its line in the update part in step.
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
