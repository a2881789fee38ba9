// Defaults read from a failed result. A marked line is counted as it says;
// an unmarked one is not counted.
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/query.hpp"
#include "core/log/log.hpp"

namespace mq::counts_cases {

Result<std::int64_t> stock_of(db::Conn& c);
void note_failure();

std::int64_t ternary_on_ok(db::Conn& c) {
  auto n = stock_of(c);
  return n.ok() ? *n : 0;  // counts: ok_default
}

std::int64_t ternary_on_the_result(db::Conn& c) {
  auto n = stock_of(c);
  return n ? *n : 0;  // counts: ok_default
}

bool failure_as_false(db::Conn& c) {
  auto n = stock_of(c);
  if (!n.ok()) return false;  // counts: ok_default
  return *n > 0;
}

std::int64_t failure_or_zero_as_zero(db::Conn& c) {
  auto n = stock_of(c);
  if (!n.ok() || !*n) return 0;  // counts: ok_default
  return 100 / *n;
}

std::int64_t logged_then_minus_one(db::Conn& c) {
  auto n = stock_of(c);
  if (!n) {  // counts: ok_default
    note_failure();
    return -1;
  }
  return *n;
}

std::int64_t success_else_zero(db::Conn& c) {
  auto n = stock_of(c);
  if (n.ok()) {  // counts: ok_default
    return *n;
  } else {
    return 0;
  }
}

std::string lambda_default(db::Conn& c) {
  const auto read = [&c] {
    auto n = stock_of(c);
    if (!n.ok()) return std::string();  // counts: ok_default
    return std::to_string(*n);
  };
  return read();
}

std::int64_t compared_with_false(db::Conn& c) {
  auto n = stock_of(c);
  if (n.ok() == false) return {};  // counts: ok_default
  return *n;
}

std::int64_t skipped_in_a_loop(db::Conn& c) {
  std::int64_t total = 0;
  for (int i = 0; i < 3; ++i) {
    auto n = stock_of(c);
    if (!n.ok()) continue;  // counts: carried_on
    total += *n;
  }
  return total;
}

std::int64_t logged_then_stopped_looking(db::Conn& c) {
  std::int64_t total = 0;
  for (int i = 0; i < 3; ++i) {
    auto n = stock_of(c);
    if (!n) {  // counts: carried_on
      log::warn("counts", "sin stock: {}", n.error().message);
      break;
    }
    total += *n;
  }
  return total;
}

std::int64_t logged_and_carried_on(db::Conn& c) {
  auto n = stock_of(c);
  if (!n.ok()) log::warn("counts", "sin stock: {}", n.error().message);  // counts: carried_on
  return 1;
}

bool answered_as_no(db::Conn& c) {
  auto n = stock_of(c);
  return n.ok() && *n > 0;  // counts: carried_on
}

bool failed_read_as_no(db::Conn& c) {
  const auto has_stock = [&c] {
    auto n = stock_of(c);
    return n.ok();  // counts: carried_on
  };
  return has_stock();
}

// A loop that keeps the failure to answer it, or logs and leaves with it, is
// not a default.
Result<std::int64_t> kept_in_a_loop(db::Conn& c) {
  std::optional<Error> first;
  for (int i = 0; i < 3; ++i) {
    auto n = stock_of(c);
    if (!n.ok()) {
      first = n.error();
      break;
    }
  }
  if (first) return *first;
  auto n = stock_of(c);
  if (!n.ok()) {
    log::warn("counts", "sin stock: {}", n.error().message);
    return n.error();
  }
  return *n;
}

// Failures passed on are not defaults.
Result<std::int64_t> passed_on(db::Conn& c) {
  auto n = stock_of(c);
  if (!n.ok()) return n.error();
  if (!n.ok()) return db::db_error("Error leyendo el stock", n.error());
  if (!n.ok()) return n;
  if (!n.ok()) return Error("No se pudo leer el stock");
  return *n;
}

// TRY passes the failure on; what the if then tests is the value.
Result<std::int64_t> zero_stock_as_zero(db::Conn& c) {
  if (!TRY(stock_of(c))) return 0;
  return 1;
}

std::string answered_with_the_error(db::Conn& c) {
  auto n = stock_of(c);
  return n.ok() ? std::to_string(*n) : n.error().message;
}

}  // namespace mq::counts_cases
