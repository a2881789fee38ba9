/*
 * Keeps the ticket character set and code page in step between row 1 of printer_settings and the
 * in-memory state the documents are built from. load_print_charset_state copies the row into
 * memory, set_print_charset writes the row and then the memory, and get_print_charset answers from
 * the row alone.
 */
#include "commands/printing/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "escpos/charset.hpp"

namespace mq::printer {

// With no settings row yet the answer is an empty record, not an error, so callers handle "never
// configured" like empty columns.
Result<PrintCharsetRow> read_print_charset_settings(db::Conn& c) {
  // A character set stored as anything but text reads as none.
  auto row = TRY(db::read_record<PrintCharsetRow>(
      c,
      "SELECT CASE WHEN typeof(charset) = 'text' THEN charset END AS charset, charset_page AS page "
      "FROM printer_settings WHERE id = 1",
      {}));
  if (!row) return PrintCharsetRow{};
  return std::move(*row);
}

void load_print_charset_state(db::Conn& c) {
  // Unread, the documents keep the character set they have.
  const auto read = read_print_charset_settings(c);
  if (!read.ok()) return;
  const auto& row = read.value();
  // A missing name keeps the set in use, but the page is replaced regardless: a null one becomes
  // kNoCodePage.
  const auto charset = row.charset ? escpos::parse_print_charset(*row.charset) : escpos::current_print_charset();
  escpos::set_print_charset_state(charset, row.page.value_or(escpos::kNoCodePage));
}

namespace {
// 0 and 255 pass; -1 or 256 turns into no page without an error.
std::optional<std::int64_t> code_page_in_range(std::optional<std::int64_t> page) {
  if (page && *page >= 0 && *page <= 255) return page;
  return std::nullopt;
}
}  // namespace

Result<PrintCharsetInfo> get_print_charset(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  const auto read = read_print_charset_settings(guard.conn());
  if (!read.ok()) return db::db_error("Error leyendo el juego de caracteres", read.error());
  const auto& row = read.value();
  return PrintCharsetInfo{std::string(escpos::print_charset_name(escpos::parse_print_charset(row.charset.value_or("")))),
                          code_page_in_range(row.page)};
}

Result<void> set_print_charset(const RequestCtx&, db::Database& db, const std::string& charset,
                               std::optional<std::int64_t> page) {
  TRY(text::check_text_bounds({{"El juego de caracteres", charset, text::kLabelBound}}));
  const auto parsed = escpos::parse_print_charset(charset);
  const auto stored_page = code_page_in_range(page);
  auto guard = db.lock();
  // The first save creates row 1; later ones replace these three columns and leave the other
  // settings alone. The name stored is that of the parsed set, not the text received.
  TRY(db::execute(guard.conn(), "Error al guardar el juego de caracteres",
                  "INSERT INTO printer_settings (id, charset, charset_page, updated_at) VALUES (1, ?1, ?2, ?3) "
                  "ON CONFLICT(id) DO UPDATE SET charset = excluded.charset, charset_page = excluded.charset_page, "
                  "updated_at = excluded.updated_at",
                  std::string(escpos::print_charset_name(parsed)), stored_page, time::now_rfc3339()));
  // Only a stored choice reaches the documents.
  escpos::set_print_charset_state(parsed, stored_page.value_or(escpos::kNoCodePage));
  return success();
}

}  // namespace mq::printer
