// The cash drawer on the receipt printer's port, ready-made ESC/POS bytes
// from the page, and the automatic-print exclusions.
#include <fmt/format.h>

#include "commands/printing/printer/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_record.hpp"
#include "escpos/builder.hpp"

namespace mq::printer {
namespace {

// Covers the standard alphabet only: the URL-safe '-' and '_' are not in it, and '=' is left for
// the caller to judge.
bool is_base64_symbol(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+' ||
         ch == '/';
}

// Why the strict decoder refused the text, for the cashier's support call.
std::string base64_refusal(std::string_view text) {
  // Meant for text the decoder has already refused, since it ends in an error message whatever it
  // is given. The checks run from the most specific: "ab!d" gives symbol 33 at offset 2, "abc" has
  // a bad length, and "ab=c" passes both checks and so is reported as bad padding.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_base64_symbol(text[i]) && text[i] != '=') {
      // The cast makes the byte print as a number and keeps it positive above 127: the first UTF-8
      // byte of "é" is shown as 195.
      return fmt::format("Invalid symbol {}, offset {}.", static_cast<unsigned char>(text[i]), i);
    }
  }
  if (text.size() % 4 != 0) return "Invalid input length";
  return "Invalid padding";
}

// The drawer switches as stored: a switch stored as anything but an integer
// reads as off, and a pin as none.
struct StoredDrawerRow {
  bool enabled = false;
  std::int64_t pin = 0;
};
// The pointer parameter only selects this overload and is never read. The query aliases its
// columns to the member names, so renaming a member means renaming its alias too.
constexpr auto json_record(const StoredDrawerRow*) {
  using R = StoredDrawerRow;
  return json::record_of<R>("StoredDrawerRow", json::member<&R::enabled>().as_lenient(),
                            json::member<&R::pin>().as_lenient());
}

// The automatic-print exclusions as stored, read as the drawer switch is.
struct StoredAutoPrintSkipRow {
  bool sales = false;
  bool cash = false;
  bool expenses = false;
};
constexpr auto json_record(const StoredAutoPrintSkipRow*) {
  using R = StoredAutoPrintSkipRow;
  return json::record_of<R>("StoredAutoPrintSkipRow", json::member<&R::sales>().as_lenient(),
                            json::member<&R::cash>().as_lenient(), json::member<&R::expenses>().as_lenient());
}

}  // namespace

// COALESCE covers a NULL column and the early return a missing row, so a new station gets the
// defaults, while a failing statement is still an error.
Result<CashDrawerSettings> read_cash_drawer_settings(db::Conn& c) {
  auto row = db::read_record<StoredDrawerRow>(c,
                                              "SELECT COALESCE(cash_drawer_enabled, 0) AS enabled, "
                                              "COALESCE(cash_drawer_pin, 2) AS pin FROM printer_settings WHERE id = 1",
                                              {});
  if (!row.ok()) return db::db_error("Error al leer la configuracion del cajon", row.error());
  CashDrawerSettings settings;
  if (!*row) return settings;
  settings.enabled = (*row)->enabled;
  // Only 5 replaces the default pin, so a stored 7, or the 0 of an unreadable value, leaves it in
  // place.
  if ((*row)->pin == 5) settings.pin = 5;
  return settings;
}

// Prefix and document are joined into one job, so no other job can print between the drawer pulse
// and its ticket, and the pulse comes first. Without a prefix the document is passed on without a
// copy.
Result<void> print_raw_with_prefix(PrinterPort& port, std::span<const std::uint8_t> prefix,
                                   std::string_view printer_name, std::span<const std::uint8_t> document) {
  if (prefix.empty()) return port.printers().print_raw_bytes(printer_name, document);
  std::vector<std::uint8_t> job(prefix.begin(), prefix.end());
  job.insert(job.end(), document.begin(), document.end());
  return port.printers().print_raw_bytes(printer_name, job);
}

Result<CashDrawerSettings> get_cash_drawer_settings(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  return read_cash_drawer_settings(guard.conn());
}

// Writes row 1 whether or not it exists; on conflict only the two drawer columns and updated_at
// change, so the other printer settings in that row survive. A pin other than 5 is stored as 2,
// for example 3 becomes 2, matching how the reader treats it.
Result<void> set_cash_drawer_settings(const RequestCtx&, db::Database& db, bool enabled, std::int64_t pin) {
  auto guard = db.lock();
  TRY(db::execute(guard.conn(), "Error al guardar la configuracion del cajon",
                  "INSERT INTO printer_settings (id, cash_drawer_enabled, cash_drawer_pin, updated_at) "
                  "VALUES (1, ?1, ?2, ?3) ON CONFLICT(id) DO UPDATE SET cash_drawer_enabled = "
                  "excluded.cash_drawer_enabled, cash_drawer_pin = excluded.cash_drawer_pin, updated_at = "
                  "excluded.updated_at",
                  enabled, pin == 5 ? std::int64_t{5} : std::int64_t{2}, time::now_rfc3339()));
  return success();
}

Result<void> open_cash_drawer(const RequestCtx&, db::Database& db, PrinterPort& port,
                              const std::optional<std::string>& printer_name, std::optional<std::uint32_t> pin) {
  std::string printer;
  std::int64_t stored_pin = 2;
  {
    // The block ends the database read before the slower send to the printer. The printer name and
    // pin are copied out because they are needed after the guard is gone.
    auto guard = TRY(db.read());
    stored_pin = TRY(read_cash_drawer_settings(guard.conn())).pin;
    // A name of nothing but spaces counts as no name. The ticket role is looked up only then, and
    // may itself find no printer, which leaves the string empty for the check below.
    if (printer_name && !text::trim_unicode_space(*printer_name).empty()) {
      printer = std::string(text::trim_unicode_space(*printer_name));
    } else if (auto target = TRY(resolve_role_printer_target(guard.conn(), "ticket"))) {
      printer = target->printer_name;
    }
  }
  // An explicit request opens the drawer even when documents do not.
  if (printer.empty()) return Error{"No hay impresora configurada"};
  // A pin in the request wins over the stored one for this pulse and is not saved.
  const auto pulse = escpos::drawer_kick_bytes(pin ? static_cast<std::int64_t>(*pin) : stored_pin);
  return port.printers().print_raw_bytes(printer, pulse);
}

Result<void> print_escpos_bytes(const RequestCtx&, db::Database& db, PrinterPort& port,
                                const std::string& printer_name, const std::string& bytes_base64,
                                std::optional<bool> open_drawer) {
  // The name and the bytes are checked before the database is touched, so a bad request ends
  // without a read and without sending anything.
  if (text::trim_unicode_space(printer_name).empty()) return Error{"No hay impresora configurada"};
  const std::string_view encoded = text::trim_unicode_space(bytes_base64);
  const auto document = text::base64_decode(encoded);
  if (!document) return Error{fmt::format("Ticket recibido inválido: {}", base64_refusal(encoded))};
  std::vector<std::uint8_t> prefix;
  // The pulse needs both the page's request and the stored switch; an absent flag counts as no.
  // The guard lives inside this block, so the read is over before printing starts.
  if (open_drawer.value_or(false)) {
    auto guard = TRY(db.read());
    const auto drawer = TRY(read_cash_drawer_settings(guard.conn()));
    if (drawer.enabled) prefix = escpos::drawer_kick_bytes(drawer.pin);
  }
  // The page's bytes are a finished document: sent exactly as received.
  return print_raw_with_prefix(port, prefix, printer_name, *document);
}

Result<AutoPrintExclusions> get_auto_print_exclusions(const RequestCtx&, db::Database& db) {
  auto guard = TRY(db.read());
  constexpr std::string_view context = "Error al leer la impresión automática";
  auto row = db::read_record<StoredAutoPrintSkipRow>(
      guard.conn(),
      "SELECT COALESCE(auto_print_skip_sales, 0) AS sales, COALESCE(auto_print_skip_cash, 0) AS cash, "
      "COALESCE(auto_print_skip_expenses, 0) AS expenses FROM printer_settings WHERE id = 1",
      {});
  if (!row.ok()) return db::db_error(context, row.error());
  if (!*row) return AutoPrintExclusions{};
  // Filled by position, so the values must follow the member order: sales, cash, expenses.
  return AutoPrintExclusions{(*row)->sales, (*row)->cash, (*row)->expenses};
}

// Shares row 1 with the drawer and general settings, so the update names only its three switches
// and the time. The three are replaced together: a caller changing one must send the other two as
// they stand.
Result<void> set_auto_print_exclusions(const RequestCtx&, db::Database& db, AutoPrintExclusions exclusions) {
  auto guard = db.lock();
  TRY(db::execute(guard.conn(), "Error al guardar la impresión automática",
                  "INSERT INTO printer_settings (id, auto_print_skip_sales, auto_print_skip_cash, "
                  "auto_print_skip_expenses, updated_at) VALUES (1, ?1, ?2, ?3, ?4) ON CONFLICT(id) DO UPDATE SET "
                  "auto_print_skip_sales = excluded.auto_print_skip_sales, auto_print_skip_cash = "
                  "excluded.auto_print_skip_cash, auto_print_skip_expenses = excluded.auto_print_skip_expenses, "
                  "updated_at = excluded.updated_at",
                  exclusions.sales, exclusions.cash, exclusions.expenses, time::now_rfc3339()));
  return success();
}

}  // namespace mq::printer
