// Reading the series counters and the floor the retirement log sets.
#include <fmt/format.h>

#include <limits>

#include "commands/company/fe_numbering/credit_note_counter.hpp"
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/text/integer.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fe_numbering {

namespace {

// Serves both as the largest value taken from JSON and as the guard that keeps a retired number
// plus one from overflowing.
constexpr std::int64_t kMaxNumber = std::numeric_limits<std::int64_t>::max();

std::optional<std::int64_t> whole_number_trimmed(const std::string& text) {
  return text::parse_int64(text::trim_unicode_space(text));
}

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> signed_integer(const json::Json& value) {
  // Tested first because is_number_integer also holds for unsigned values, and reading one above
  // the signed range as int64 would give a wrong number. A fraction such as 12.0 is no integer and
  // gives nullopt.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(kMaxNumber)) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

namespace detail {

Result<std::optional<std::int64_t>> read_credit_note_counter(db::Conn& c, std::string_view key) {
  auto stored = TRY(db::query_value<std::string>(
      c, "No se pudo leer el contador de notas de crédito", "SELECT value FROM app_meta WHERE key=?1", key));
  if (!stored) return std::optional<std::int64_t>{1};
  const auto value = whole_number_trimmed(*stored);
  // An empty optional inside a successful result marks an unusable value, so each caller can word
  // that failure itself; an absent counter is not a failure and reads as 1.
  if (!value || *value < 1) return std::optional<std::int64_t>{};
  return value;
}

}  // namespace detail

Result<std::int64_t> read_sequence_counter(db::Conn& c, std::string_view key) {
  auto stored =
      TRY(db::query_value<std::string>(c, "No se pudo leer el contador de facturas",
                                       "SELECT value FROM app_meta WHERE key = ?1", key));
  if (!stored) return std::int64_t{1};
  const auto value = whole_number_trimmed(*stored);
  // Where read_credit_note_counter reports "abc" or "0" as unusable, this reading starts again
  // from 1.
  if (!value || *value < 1) return std::int64_t{1};
  return *value;
}

Result<std::int64_t> read_invoice_counter(db::Conn& c, const DocumentSeries& series) {
  return read_sequence_counter(c, counter_key(FiscalDocument::Invoice, series));
}

// Takes the highest floor over all matching logs, so neither the order of logs nor that of entries
// matters. Entries {"floor": 20} and {"secuencial": 24} of one series give 25.
Result<std::int64_t> read_series_floor(const RequestCtx& ctx, db::Conn& c, FiscalDocument kind,
                                       const DocumentSeries& series) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // The company and table are fixed and % takes whatever follows, so every log stored under this
  // prefix is read; entries are sorted out by series below.
  const std::string pattern = fmt::format("fiscal_number_retired:{}:{}:%", empresa_id, document_table(kind));
  const auto logs =
      TRY(db::query_column<std::string>(
          c, "Error leyendo la bitácora de numeración", "SELECT value FROM app_meta WHERE key LIKE ?1", pattern));
  const std::string series_key = counter_key(kind, series);
  std::int64_t floor = 1;
  for (const auto& text : logs) {
    auto log = json::parse(text);
    // One unreadable log fails the whole reading, since nothing tells which series its entries
    // belonged to.
    if (!log.ok() || !log->is_array()) return Error{"Bitácora de numeración ilegible."};
    for (const auto& entry : *log) {
      if (!entry.is_object()) continue;
      const auto series_member = entry.find("series");
      // Skipped before its numbers are looked at, so a damaged entry of another series does not
      // block this one.
      if (series_member == entry.end() || !series_member->is_string() ||
          series_member->get_ref<const std::string&>() != series_key) {
        continue;
      }
      const auto floor_member = entry.find("floor");
      if (floor_member != entry.end()) {
        // A usable floor settles the entry and its secuencial is ignored; an unusable one falls
        // through to the retired number.
        if (const auto value = signed_integer(*floor_member)) {
          floor = std::max(floor, *value);
          continue;
        }
      }
      const auto retired_member = entry.find("secuencial");
      if (retired_member != entry.end()) {
        if (const auto value = signed_integer(*retired_member); value && *value < kMaxNumber) {
          // The retired number itself may not return, so the floor is one above it.
          floor = std::max(floor, *value + 1);
          continue;
        }
      }
      // An entry of this series without a usable number stops the reading, because skipping it
      // could let the retired number be given out again.
      return Error{"Bitácora sin número retirado válido."};
    }
  }
  return floor;
}

}  // namespace mq::fe_numbering
