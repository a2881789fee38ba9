// Lots of a product: which increases must name an expiry date, where an
// increase goes and how a decrease is taken out.
#include <fmt/format.h>

#include <cmath>
#include <utility>
#include <vector>

#include "commands/catalog/inventory/inventory.hpp"
#include "commands/catalog/inventory/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "sync_outbox/local_id.hpp"

namespace mq::inventory {

namespace {

// Stand-ins for the missing half of a lot. Stored in lot rows: never change.
constexpr std::string_view kNoLotCode = "SIN_LOTE";
// Has the shape of a real date and, compared as text, sorts after earlier dates, so lots without
// an expiry are used up last when lots are taken by expiry.
constexpr std::string_view kNoExpiry = "9999-12-31";

// A missing text and one of nothing but spaces both come out empty, so callers treat them alike.
// The view borrows from the argument; a Lot copies it into strings of its own.
std::string_view trimmed(const std::optional<std::string>& text) {
  return text ? text::trim_unicode_space(*text) : std::string_view{};
}

// 2024 and 2000 are leap years, 1900 is not: a century counts only when 400 divides it.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads digits [from, end) of a field of 1..max_digits digits; -1 otherwise.
int read_number(std::string_view s, std::size_t& at, std::size_t max_digits) {
  std::size_t start = at;
  int value = 0;
  // The digit limit also bounds the value, at most 9999 for a year, so it cannot overflow. A
  // further digit is left unread: "12345-01-01" stops at the 5, where the caller wants a hyphen
  // and refuses.
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < max_digits) {
    value = value * 10 + (s[at] - '0');
    ++at;
  }
  // -1 keeps "no digit here" apart from a number that really is 0.
  return at == start ? -1 : value;
}

// Year, month and day joined by hyphens, nothing else, and a real date.
bool is_calendar_date(std::string_view s) {
  // One cursor runs through the whole text: a number moves it past its digits, and the hyphen
  // tests move it one further.
  std::size_t at = 0;
  const int year = read_number(s, at, 4);
  // The length is tested before the character is read, so a text that ends after the year is
  // refused without reading past its end.
  if (year < 0 || at >= s.size() || s[at++] != '-') return false;
  const int month = read_number(s, at, 2);
  if (month < 1 || month > 12 || at >= s.size() || s[at++] != '-') return false;
  const int day = read_number(s, at, 2);
  // The day must end the text, so a date followed by a time is refused.
  if (day < 1 || at != s.size()) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is already known to be 1 to 12, so the index stays within the table. For 2024-02-30
  // last is 29 and the date is refused; in 2023 it would be 28.
  const int last = month == 2 && is_leap(year) ? 29 : kDays[month - 1];
  return day <= last;
}

// Used only to word refusals, so a failed read must not replace the real message: without a
// readable name, product 42 becomes "producto #42".
std::string product_name_for_message(db::Conn& c, std::int64_t product_id) {
  auto stmt = c.prepare("SELECT name FROM products_local WHERE remote_id = ?1");
  if (stmt.ok()) {
    stmt->bind(1, product_id);
    auto row = stmt->step();
    if (row.ok() && *row && !stmt->is_null(0)) return stmt->text(0);
  }
  return fmt::format("producto #{}", product_id);
}

// A whole number when it is one within the lot tolerance, else 2 decimals.
// Written from the double itself: a stock beyond the 64-bit range must not
// go through an integer.
std::string lot_quantity_text(double q) {
  const double whole = std::trunc(q);
  // The separate "0" avoids "-0", which a tiny negative quantity would print after truncation. A
  // quantity of 2.5 becomes "2.50".
  if (std::fabs(q - whole) < kLotTolerance) return whole == 0 ? std::string("0") : fmt::format("{:.0f}", whole);
  return fmt::format("{:.2f}", q);
}

// "1" takes the earliest expiry first; a setting never written is "0".
Result<std::string> read_methodology(db::Conn& c) {
  const auto methodology =
      TRY(db::query_value<std::string>(c, "Error consultando configuración de lotes",
                                       "SELECT inventory_methodology FROM settings_snapshot WHERE id = 1"));
  return methodology ? *methodology : std::string("0");
}

// The floor at 0 matters for a chosen lot: the check in consume_lots lets a quantity exceed the
// lot by the tolerance, which would otherwise leave a tiny negative.
Result<void> take_from_lot(db::Conn& c, std::string_view local_id, double take, std::string_view time) {
  auto update = TRY(c.prepare(
      "UPDATE product_dates_local SET qty = MAX(0, qty - ?1), updated_at = ?2 WHERE local_id = ?3"));
  update.bind(1, take).bind(2, time).bind(3, local_id);
  return update.run();
}

}  // namespace

Result<bool> read_lot_tracking_flags(db::Conn& c) {
  const auto enabled =
      TRY(db::query_value<std::int64_t>(c, "Error consultando configuración de lotes",
                                        "SELECT expiry_tracking_enabled FROM settings_snapshot WHERE id = 1"));
  return enabled && *enabled != 0;
}

// A product without a row, or without the flag set, answers false and so is treated as one that
// has lots.
Result<bool> product_is_sin_lote(db::Conn& c, std::int64_t product_id) {
  const auto sin_lote = TRY(db::query_value<std::int64_t>(
      c, "Error consultando producto", "SELECT sinLote FROM products_local WHERE remote_id = ?1", product_id));
  return sin_lote && *sin_lote != 0;
}

// The "sin lote" mark wins over everything typed: such a product gets no lot even when a code and
// date are given. With tracking off, a lot is made only if one of the two was typed, and the date
// is not checked. With tracking on, the date is required and must be real, while the code may be
// missing.
Result<std::optional<Lot>> require_expiration_date(db::Conn& c, std::int64_t product_id,
                                                   const std::optional<std::string>& lote,
                                                   const std::optional<std::string>& expiration_date) {
  // Read ahead of the "sin lote" test, so unreadable settings refuse the increase for those
  // products as well.
  const bool tracking = TRY(read_lot_tracking_flags(c));
  const std::string_view code = trimmed(lote);
  const std::string_view date = trimmed(expiration_date);
  if (TRY(product_is_sin_lote(c, product_id))) return std::optional<Lot>{};
  if (!tracking) {
    if (code.empty() && date.empty()) return std::optional<Lot>{};
    // Fills in the missing half: code "A1" without a date becomes A1 with 9999-12-31, and a date
    // alone goes under SIN_LOTE.
    return std::optional<Lot>{Lot{std::string(code.empty() ? kNoLotCode : code),
                                  std::string(date.empty() ? kNoExpiry : date)}};
  }
  if (date.empty()) {
    return Error{fmt::format("La fecha de vencimiento es obligatoria para \"{}\". Si este producto no caduca, "
                             "márcalo como \"sin lote\" en su ficha.",
                             product_name_for_message(c, product_id))};
  }
  if (!is_calendar_date(date)) {
    return Error{fmt::format("La fecha de vencimiento de \"{}\" no es válida (formato esperado AAAA-MM-DD).",
                             product_name_for_message(c, product_id))};
  }
  return std::optional<Lot>{Lot{std::string(code.empty() ? kNoLotCode : code), std::string(date)}};
}

// Code and date are matched exactly as passed, so callers give the trimmed, filled-in values of a
// Lot. A code with a stray space would start a separate lot.
Result<void> add_lot_quantity(db::Conn& c, std::int64_t product_id, std::string_view lote,
                              std::string_view expiration_date, double quantity, std::string_view time) {
  // The first row of the lot; nothing makes (product, code, date) unique.
  const auto found = TRY(db::query_value<std::string>(c, {},
                                                      "SELECT local_id FROM product_dates_local WHERE product_id = ?1 "
                                                      "AND lote = ?2 AND expiration_date = ?3 LIMIT 1",
                                                      product_id, lote, expiration_date));
  if (found) {
    auto update = TRY(c.prepare("UPDATE product_dates_local SET qty = qty + ?1, updated_at = ?2 WHERE local_id = ?3"));
    update.bind(1, quantity).bind(2, time).bind(3, *found);
    return update.run();
  }
  auto insert = TRY(c.prepare(
      "INSERT INTO product_dates_local (local_id, remote_id, product_id, lote, expiration_date, qty, updated_at) "
      "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6)"));
  insert.bind(1, sync_outbox::new_local_id())
      .bind(2, product_id)
      .bind(3, lote)
      .bind(4, expiration_date)
      .bind(5, quantity)
      .bind(6, time);
  return insert.run();
}

// The two ways differ when stock is short. A chosen lot must cover the whole quantity or the call
// is refused; the automatic way takes what the lots have and still succeeds.
Result<void> consume_lots(db::Guard& g, std::int64_t product_id, double quantity,
                          const std::optional<std::string>& date_local_id, std::string_view time) {
  // Written as a negation so that NaN ends here too, along with zero and negative quantities.
  if (!(quantity > 0)) return success();
  db::Conn& c = g.conn();
  if (date_local_id) {
    double available = 0;
    {
      // One answer for a failed read and a missing row. The query also asks for the product, so a
      // lot that belongs to another product counts as gone.
      const Error gone{"La fecha seleccionada ya no existe. Vuelve a abrir el ajuste."};
      auto stmt = c.prepare("SELECT qty FROM product_dates_local WHERE local_id = ?1 AND product_id = ?2");
      if (!stmt.ok()) return gone;
      stmt->bind(1, *date_local_id).bind(2, product_id);
      auto row = stmt->step();
      if (!row.ok() || !*row) return gone;
      available = stmt->real(0);
    }
    if (quantity > available + kLotTolerance) {
      return Error{fmt::format("La cantidad a restar ({}) supera lo disponible en esa fecha ({}). Elige otra "
                               "fecha o \"Automático\".",
                               lot_quantity_text(quantity), lot_quantity_text(available))};
    }
    // A single statement changes a single lot, so this way needs no savepoint.
    auto taken = take_from_lot(c, *date_local_id, quantity, time);
    if (!taken.ok()) return db::db_error("Error descontando de la fecha", taken.error());
    return success();
  }

  const bool by_expiry = TRY(read_methodology(c)) == "1";
  // The lots are copied out first, so the updates below do not change rows a query is still
  // walking through.
  std::vector<std::pair<std::string, double>> lots;
  {
    auto stmt = TRY(c.prepare(
        by_expiry ? "SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 AND qty > 0 "
                    "ORDER BY expiration_date ASC"
                  : "SELECT local_id, qty FROM product_dates_local WHERE product_id = ?1 AND qty > 0 "
                    "ORDER BY rowid ASC"));
    stmt.bind(1, product_id);
    while (TRY(stmt.step())) {
      // take_from_lot finds its row by a text id, so a lot whose id is not text is passed over.
      if (stmt.column_type(0) != db::ColType::Text) continue;
      lots.emplace_back(stmt.text(0), stmt.real(1));
    }
  }
  // Several lots change: all of them or none.
  auto tx = TRY(g.savepoint("consume_lots"));
  double rest = quantity;
  // Taking 7 from lots of 5 and 4 takes 5, leaving 2, then takes 2 and leaves 2 in the second lot.
  // A remainder within the tolerance counts as done, so rounding dust does not touch a further
  // lot.
  for (const auto& [local_id, qty] : lots) {
    if (!(rest > kLotTolerance)) break;
    const double take = std::isnan(qty) ? rest : std::min(rest, qty);
    auto taken = take_from_lot(c, local_id, take, time);
    if (!taken.ok()) return db::db_error("Error descontando fechas", taken.error());
    rest -= take;
  }
  return tx.commit("Error guardando el consumo de lotes");
}

}  // namespace mq::inventory
