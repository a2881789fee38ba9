/*
 * Checks each column's storage type before taking its value, because SQLite would otherwise
 * convert without complaint (a text "abc" reads as the integer 0). The optional readers settle
 * NULL first and hand anything else to the strict ones, while the flag and 32-bit readers narrow
 * what read_int accepted. Column readers need a statement already standing on a row; prepare_bound
 * makes such statements ready, and read_count32 reaches it through read_one.
 */
#include "db/queries/row_read.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

namespace mq::db {

namespace {

std::string_view type_name(ColType t) {
  switch (t) {
    case ColType::Integer: return "Integer";
    case ColType::Float: return "Real";
    case ColType::Text: return "Text";
    case ColType::Blob: return "Blob";
    case ColType::Null: return "Null";
  }
  return "Unknown";
}

Error wrong_type(const Stmt& s, int col) {
  return Error{fmt::format("Invalid column type {} at index: {}, name: {}", type_name(s.column_type(col)), col,
                           s.column_name(col)),
               ErrorKind::Database};
}

}  // namespace

Error no_rows_error() { return Error{"el registro no existe", ErrorKind::NotFound}; }

Result<std::string> read_text(const Stmt& s, int col) {
  if (s.column_type(col) != ColType::Text) return wrong_type(s, col);
  return s.text(col);
}

Result<std::optional<std::string>> read_opt_text(const Stmt& s, int col) {
  if (s.column_type(col) == ColType::Null) return std::optional<std::string>{};
  auto v = TRY(read_text(s, col));
  return std::optional<std::string>{std::move(v)};
}

Result<std::int64_t> read_int(const Stmt& s, int col) {
  if (s.column_type(col) != ColType::Integer) return wrong_type(s, col);
  return s.int64(col);
}

Result<std::optional<std::int64_t>> read_opt_int(const Stmt& s, int col) {
  if (s.column_type(col) == ColType::Null) return std::optional<std::int64_t>{};
  auto v = TRY(read_int(s, col));
  return std::optional<std::int64_t>{v};
}

Result<std::int32_t> read_int32(const Stmt& s, int col) {
  const auto v = TRY(read_int(s, col));
  // Checked before the cast, which would change the value: 2147483648 is refused here where it
  // would turn into -2147483648.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
    return Error{fmt::format("Integer {} out of range at index: {}", v, col), ErrorKind::Database};
  }
  return static_cast<std::int32_t>(v);
}

Result<double> read_real(const Stmt& s, int col) {
  const auto t = s.column_type(col);
  // Integers pass too, since SQLite answers a SUM over integers with an INTEGER.
  if (t != ColType::Float && t != ColType::Integer) return wrong_type(s, col);
  return s.real(col);
}

Result<money::Money> read_money(const Stmt& s, int col) {
  const auto t = s.column_type(col);
  if (t != ColType::Float && t != ColType::Integer) return wrong_type(s, col);
  const auto amount = TRY(s.opt_money(col));
  // NULL was turned away by the type check above, so a missing amount is a read error and does not
  // become zero.
  return amount.value_or(money::Money{});
}

Result<bool> read_flag(const Stmt& s, int col) {
  const auto v = TRY(read_int(s, col));
  return v != 0;
}

Result<std::optional<double>> read_opt_number(const Stmt& s, int col) {
  if (s.column_type(col) == ColType::Null) return std::optional<double>{};
  auto v = TRY(read_real(s, col));
  return std::optional<double>{v};
}

Result<Stmt> prepare_bound(Conn& c, std::string_view sql, const std::vector<SqlValue>& values) {
  auto stmt = TRY(c.prepare(sql));
  // SQLite answers the highest parameter number, not how often parameters appear: a text using ?1
  // twice expects one value. A parameter left unbound would read as NULL and quietly change the
  // result.
  const int expected = sqlite3_bind_parameter_count(stmt.raw());
  if (expected != static_cast<int>(values.size())) {
    return Error{fmt::format("Invalid parameter count: {}, expected: {}", values.size(), expected),
                 ErrorKind::Database};
  }
  int index = 0;
  for (const SqlValue& value : values) {
    // SQLite numbers parameters from 1, so the index moves before the bind.
    ++index;
    std::visit([&](const auto& v) { stmt.bind(index, v); }, value);
  }
  return stmt;
}

Result<std::int32_t> read_count32(Conn& c, std::string_view sql, const std::vector<SqlValue>& values) {
  auto count = TRY(read_one(c, sql, values, [](const Stmt& s) { return read_int32(s, 0); }));
  if (!count) return no_rows_error();
  return *count;
}

}  // namespace mq::db
