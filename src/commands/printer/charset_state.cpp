/*
 * Reads the stored ticket character set and code page and makes them the process-wide state the
 * receipt renderers pick up.
 */
#include "commands/printer/printer.hpp"
#include "escpos/charset.hpp"

namespace mq::printer {

PrintCharsetRow read_print_charset_settings(db::Conn& c) {
  PrintCharsetRow row;
  auto st = c.prepare("SELECT charset, charset_page FROM printer_settings WHERE id = 1");
  if (!st.ok()) return row;
  auto found = st->step();
  if (!found.ok() || !*found) return row;
  // Each column is checked by itself: a charset of another storage class stays unset while the
  // page can still be taken.
  if (st->column_type(0) == db::ColType::Text) row.charset = st->text(0);
  if (st->column_type(1) == db::ColType::Integer) row.page = st->int64(1);
  return row;
}

void load_print_charset_state(db::Conn& c) {
  const auto row = read_print_charset_settings(c);
  // With no stored charset the current one is set again, but a missing page still resets to
  // kNoCodePage.
  const auto charset = row.charset ? escpos::parse_print_charset(*row.charset) : escpos::current_print_charset();
  escpos::set_print_charset_state(charset, row.page.value_or(escpos::kNoCodePage));
}

}  // namespace mq::printer
