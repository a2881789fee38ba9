// Small readers the sync readiness check, the sync summary and the outbox
// administration share.
#include <fmt/format.h>

#include "commands/cash/cash_cycle/operations.hpp"
#include "core/db/query.hpp"

namespace mq::cash_cycle {

bool same_report_id(const json::Json& a, const json::Json& b) {
  const auto report_id = [](const json::Json& o) -> json::Json {
    // Anything that is not an object counts as having a null id, so two values without a report_id
    // compare as the same.
    if (!o.is_object()) return nullptr;
    const auto it = o.find("report_id");
    return it == o.end() ? json::Json(nullptr) : *it;
  };
  const json::Json x = report_id(a);
  const json::Json y = report_id(b);
  // JSON equality would call 7 and 7.0 equal: the form must match too.
  if (x.is_number_float() != y.is_number_float()) return false;
  return x == y;
}

std::optional<std::int64_t> expected_revision_of(const json::Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find("expected_revision");
  if (it == object.end()) return std::nullopt;
  // Unsigned values are handled first because one above INT64_MAX would turn negative when read as
  // signed; it gives none instead. A float such as 3.0 is not an integer here and also gives none.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> read_nonblank_meta(db::Conn& c, std::string_view key) {
  auto value = db::query_value<std::string>(
      c, "Error leyendo la configuración", "SELECT value FROM app_meta WHERE key = ?1", key);
  // The result is tested before it is opened: first for a failed read, then for a missing value.
  if (!value.ok() || !*value) return std::nullopt;
  if ((*value)->find_first_not_of(" \t\n\r\f\v") == std::string::npos) return std::nullopt;
  return **value;
}

// Keeps the database's own message after the fixed words, so the cause reaches whoever reads it.
std::string discard_error_text(const Error& database_error) {
  return fmt::format("Error descartando: {}", database_error.message);
}

}  // namespace mq::cash_cycle
