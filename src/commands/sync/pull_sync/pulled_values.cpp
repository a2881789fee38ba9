/*
 * Reads members of a pulled JSON record into typed values and carries them into SQL writes. A
 * reader answers none for a value of another kind, so callers can chain readers or name a fallback
 * instead of handling an error. The member_*_or functions and pulled_column_value turn those
 * answers into a BoundValue, which run_bound binds by position. Database failures come back as
 * errors under a fixed Spanish context.
 */
#include "commands/sync/pull_sync/pulled_values.hpp"

#include <charconv>
#include <cstdio>

#include "core/db/conn.hpp"
#include "core/json/member_read.hpp"
#include "core/redact/redact.hpp"
#include "core/text/decimal_text.hpp"

namespace mq::pull_sync {

std::optional<std::int64_t> pulled_integer(const json::Json& value) { return json::exact_int64(value); }

// The digits are checked by hand before parsing, so blanks, a decimal point or an exponent give
// none: "12" reads as 12, while "12.0" and " 12" read as nothing.
std::optional<std::int64_t> pulled_integer_text(const json::Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  // Parse with the sign so that the lowest value fits.
  std::string signed_digits = negative ? "-" : "";
  signed_digits += digits;
  std::int64_t out = 0;
  const auto [end, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), out);
  // from_chars reports a value past 64 bits as out of range, so "9223372036854775808" gives none
  // rather than a clamped number.
  if (ec != std::errc() || end != signed_digits.data() + signed_digits.size()) return std::nullopt;
  return out;
}

std::optional<std::string> pulled_text(const json::Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<double> pulled_number(const json::Json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<double> pulled_decimal_text(const json::Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& written = value.get_ref<const std::string&>();
  // The form is checked before parsing because from_chars on its own would also accept words such
  // as "inf" and "nan".
  if (!text::is_decimal_text(written)) return std::nullopt;
  // from_chars takes no leading "+".
  const char* begin = written.data() + (written[0] == '+' ? 1 : 0);
  double out = 0;
  const auto [end, ec] = std::from_chars(begin, written.data() + written.size(), out);
  // A well-formed text can still exceed a double, as "1e999" does; that gives none, not infinity.
  if (ec != std::errc() || end != written.data() + written.size()) return std::nullopt;
  return out;
}

std::optional<double> pulled_number_or_decimal(const json::Json& value) {
  if (auto number = pulled_number(value)) return number;
  return pulled_decimal_text(value);
}

// An empty string is still a text and is returned as such; the fallback covers only a missing
// member or another kind. Passing nullptr as the fallback binds NULL.
BoundValue member_text_or(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_text(pulled_member(record, key))) return *v;
  return fallback;
}

BoundValue member_integer_or(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_integer(pulled_member(record, key))) return *v;
  return fallback;
}

BoundValue member_number_or(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_number(pulled_member(record, key))) return *v;
  return fallback;
}

// Takes an amount in either spelling, so 12.5 and "12.5" bind the same real.
BoundValue member_amount_or(const json::Json& record, std::string_view key, BoundValue fallback) {
  if (auto v = pulled_number_or_decimal(pulled_member(record, key))) return *v;
  return fallback;
}

std::optional<std::int64_t> pulled_flag(const json::Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>() ? 1 : 0;
}

const json::Json& pulled_member(const json::Json& object, std::string_view key) {
  return json::member_or_null(object, key);
}

// Both members are tried as integers before either is tried as text, so {"id":"7","remote_id":9}
// answers 9, not 7. The sign is not checked: zero and negative ids come back as they are.
std::optional<std::int64_t> pulled_remote_id(const json::Json& record) {
  const auto& id = pulled_member(record, "id");
  const auto& remote_id = pulled_member(record, "remote_id");
  if (auto v = pulled_integer(id)) return v;
  if (auto v = pulled_integer(remote_id)) return v;
  if (auto v = pulled_integer_text(id)) return v;
  return pulled_integer_text(remote_id);
}

const json::Json& section_list(const json::Json& changes, std::string_view section_key, std::string_view list) {
  // Static because a reference is returned: the empty list must outlive the call. Otherwise the
  // reference points into changes and holds only while that does.
  static const json::Json kEmpty = json::Json::array();
  const auto& found = pulled_member(pulled_member(changes, section_key), list);
  return found.is_array() ? found : kEmpty;
}

BoundValue pulled_column_value(const json::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Integers are tried before general numbers so that 3 is bound as an integer and 3.5 as a real.
  // Objects, arrays and null fall through to NULL.
  if (auto v = pulled_integer(value)) return *v;
  if (value.is_number()) return value.get<double>();
  if (auto v = pulled_flag(value)) return *v;
  return nullptr;
}

Result<std::int64_t> session_company_id(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo la empresa de la sesión";
  auto st = c.prepare("SELECT empresa_id FROM auth_session WHERE id = 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  const auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // A missing session row is told apart from a failed read: it carries its own sentence without
  // the database context.
  if (!*row) return Error{"La sesión de sincronización no está disponible."};
  return st->int64(0);
}

// The pull's own writes of what the cloud sent: a failure says so in Spanish.
constexpr std::string_view kPulledWrite = "Error guardando los cambios recibidos de la nube";

Result<db::Stmt> prepare_pulled_write(db::Conn& c, std::string_view sql) {
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error(kPulledWrite, st.error());
  return std::move(st).value();
}

Result<void> run_pulled_write(db::Stmt& st) {
  auto ran = st.run();
  if (!ran.ok()) return db::db_error(kPulledWrite, ran.error());
  return {};
}

void bind_pulled_value(db::Stmt& st, int index, const BoundValue& value) {
  // The visit picks the bind overload from the alternative held, so the value's type decides the
  // SQL type.
  std::visit([&](const auto& v) { st.bind(index, v); }, value);
}

Result<void> run_bound(db::Conn& c, std::string_view sql, const std::vector<BoundValue>& values) {
  auto st = TRY(prepare_pulled_write(c, sql));
  int index = 0;
  // The index is raised before use because SQLite numbers parameters from 1; the first value goes
  // to ?1.
  for (const auto& value : values) bind_pulled_value(st, ++index, value);
  return run_pulled_write(st);
}

void write_pull_sync_line(std::string_view line) {
  // The newline is added after masking, and the whole line goes out in one call.
  const std::string masked = redact::redact_text(line) + "\n";
  std::fputs(masked.c_str(), stderr);
}

}  // namespace mq::pull_sync
