// The local sale reference sequence, and the reference a stored sale without
// one receives when it is first printed.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "commands/selling/sales/operations.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::sales {

namespace {

constexpr std::int64_t kLastSaleRef = std::numeric_limits<std::int64_t>::max();

Result<std::optional<std::int64_t>> stored_next_sale_ref(db::Conn& c, std::string_view context) {
  return db::query_value<std::int64_t>(c, context,
                                       "SELECT CAST(value AS INTEGER) FROM app_meta WHERE key = 'next_sale_ref'");
}

Result<void> store_next_sale_ref(db::Conn& c, std::string_view context, std::int64_t next, std::string_view now) {
  TRY(db::execute(c, context,
                  "INSERT OR REPLACE INTO app_meta (key, value, updated_at) VALUES ('next_sale_ref', ?1, ?2)",
                  std::to_string(next), now));
  return {};
}

}  // namespace

std::optional<std::string> usable_sale_ref(const std::optional<std::string>& ref) {
  if (!ref || text::trim_unicode_space(*ref).empty() || ref->front() == '#') return std::nullopt;
  return ref;
}

// A failed read refuses the allocation: guessing "no stored value" or "no
// sales" could hand out a number already printed on a ticket.
Result<std::string> allocate_sale_ref(db::Conn& c, std::string_view now) {
  constexpr std::string_view kReadContext = "Error consultando la secuencia de ventas";
  const auto stored = TRY(stored_next_sale_ref(c, kReadContext));
  const auto highest = TRY(db::query_value<std::int64_t>(
      c, kReadContext, "SELECT COALESCE(MAX(CAST(remote_ref AS INTEGER)), 0) FROM sales WHERE remote_ref GLOB '[0-9]*'"));
  const std::int64_t top = highest.value_or(0);
  // CAST saturates at the largest 64-bit value: nothing above it can be told apart.
  if (top >= kLastSaleRef || stored.value_or(0) >= kLastSaleRef) return Error{"Referencia numérica agotada."};
  const std::int64_t candidate = top + 1;
  std::int64_t number = stored && *stored >= candidate ? *stored : candidate;
  number = std::max<std::int64_t>(number, 1);
  TRY(store_next_sale_ref(c, "Error guardando next_sale_ref en app_meta", number + 1, now));
  return fmt::format("{:05d}", number);
}

namespace {

// A reference the data refuses (the sequence spent, a rule of the table)
// leaves the sale without one; the database failing to do its work is
// passed on: a stand-in printed then would show the sale under a second
// number once the disk works again.
Result<std::optional<std::string>> without_ref(const Error& error) {
  if (error.kind == ErrorKind::Constraint || error.kind == ErrorKind::Other) return std::optional<std::string>{};
  return error;
}

}  // namespace

// A new reference and its store share one savepoint: either both stay or
// neither does, so a reprint never shows a second number for one sale. The
// store happens only while the sale still holds what `seen` read; when
// another writer gave the sale its number first, the allocation is undone
// (the sequence is not spent) and that number is answered. Failing to read
// that number is an error: a stand-in would show the sale under a second
// number.
Result<std::optional<std::string>> assign_sale_ref(db::Guard& g, std::string_view sale_local_id,
                                                   const std::optional<std::string>& seen) {
  const std::string now = time::now_rfc3339();
  {
    auto sp = g.savepoint("sale_ticket_ref");
    if (!sp.ok()) return without_ref(sp.error());
    auto ref = allocate_sale_ref(g.conn(), now);
    if (!ref.ok()) return without_ref(ref.error());
    auto stored = db::execute(g.conn(), "Error guardando la referencia de la venta",
                              "UPDATE sales SET remote_ref = ?1, updated_at = ?2 "
                              "WHERE local_id = ?3 AND remote_ref IS ?4",
                              *ref, now, sale_local_id, seen);
    if (!stored.ok()) return without_ref(stored.error());
    if (*stored == 1) {
      auto committed = sp->commit("Error guardando la referencia de la venta");
      if (!committed.ok()) return without_ref(committed.error());
      return std::optional<std::string>(*ref);
    }
  }
  const auto winner = TRY(db::query_value<std::string>(g.conn(), "Error consultando la referencia de la venta",
                                                       "SELECT remote_ref FROM sales WHERE local_id = ?1",
                                                       sale_local_id));
  return usable_sale_ref(winner);
}

Result<void> advance_next_sale_ref(db::Conn& c, std::string_view ref, std::string_view now) {
  const std::string_view digits = text::trim_unicode_space(ref);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return {};
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) return Error{"Referencia numérica fuera de rango."};
  if (ec != std::errc{} || end != digits.data() + digits.size()) return {};
  if (value < 1) return {};
  if (value == kLastSaleRef) return Error{"Referencia numérica agotada."};
  const auto stored = TRY(stored_next_sale_ref(c, "Lectura de secuencia de venta"));
  if (stored && *stored >= value + 1) return {};
  TRY(store_next_sale_ref(c, "Secuencia de venta", value + 1, now));
  return {};
}

}  // namespace mq::sales
