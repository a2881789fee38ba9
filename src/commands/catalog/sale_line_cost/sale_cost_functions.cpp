// The SQL functions the cost and margin reports call once per line:
// sale_is_service(type) and sale_economic_cost(...eleven line values).
#include <sqlite3.h>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "commands/catalog/products/products.hpp"
#include "commands/catalog/sale_line_cost/operations.hpp"
#include "core/db/conn.hpp"
#include "startup/startup_steps.hpp"

namespace mq::sale_line_cost {

namespace {

// The fall-through name covers SQLITE_NULL, the one type code of SQLite without a case of its own.
const char* sql_value_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

// The arguments of one call, read with their allowed types; the first wrong
// one fails the statement naming its position and the type found.
class CostArgs {
 public:
  // Keeps the pointers without copying, so an instance must not outlive the SQL call that built
  // it.
  CostArgs(const char* function, sqlite3_context* ctx, sqlite3_value** argv)
      : m_function(function), m_ctx(ctx), m_argv(argv) {}

  // Stays true after the first refusal. The readers hand back 0, empty or nullopt on a refusal, so
  // a body must test this before it uses what they returned.
  bool failed() const { return m_failed; }

  // nullopt stands both for NULL and for a refused type; only failed() tells them apart. Text such
  // as '12' is refused, although sqlite3_value_double would convert it.
  std::optional<double> number_or_null(int pos) {
    const int type = sqlite3_value_type(m_argv[pos]);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_value_double(m_argv[pos]);
    refuse(pos, type);
    return std::nullopt;
  }
  // For a value that must be present: NULL is refused here, before number_or_null could let it
  // pass.
  double number(int pos) {
    if (sqlite3_value_type(m_argv[pos]) == SQLITE_NULL) {
      refuse(pos, SQLITE_NULL);
      return 0;
    }
    return number_or_null(pos).value_or(0);
  }
  // Checks the type and hands nothing back; a real such as 1.0 is refused too.
  void integer_or_null(int pos) {
    const int type = sqlite3_value_type(m_argv[pos]);
    if (type != SQLITE_NULL && type != SQLITE_INTEGER) refuse(pos, type);
  }
  // A view of the value's own bytes, valid for this call: once per line,
  // so nothing is copied.
  std::optional<std::string_view> text_or_null(int pos) {
    const int type = sqlite3_value_type(m_argv[pos]);
    if (type == SQLITE_NULL) return std::nullopt;
    if (type != SQLITE_TEXT) {
      refuse(pos, type);
      return std::nullopt;
    }
    // The text call comes first because it may convert the value to UTF-8; the byte count that
    // follows then measures that same form.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(m_argv[pos]));
    if (!bytes) return std::string_view{};
    return std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(m_argv[pos])));
  }
  std::string_view text(int pos) {
    if (sqlite3_value_type(m_argv[pos]) == SQLITE_NULL) {
      refuse(pos, SQLITE_NULL);
      return {};
    }
    return text_or_null(pos).value_or(std::string_view{});
  }

 private:
  // Later refusals return early, so the message keeps naming the first wrong argument that was
  // read.
  void refuse(int pos, int type) {
    if (m_failed) return;
    m_failed = true;
    const std::string message =
        fmt::format("{}: el argumento {} no admite el tipo {}", m_function, pos, sql_value_type_name(type));
    sqlite3_result_error(m_ctx, message.c_str(), -1);
    // Must follow sqlite3_result_error, which sets the code to SQLITE_ERROR and would overwrite
    // this one.
    sqlite3_result_error_code(m_ctx, db::kProgramFunctionRefusal);
  }

  const char* m_function;
  sqlite3_context* m_ctx;
  sqlite3_value** m_argv;
  bool m_failed = false;
};

void sale_is_service_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CostArgs args("sale_is_service", ctx, argv);
  const std::string_view type = args.text(0);
  if (args.failed()) return;
  sqlite3_result_int(ctx, is_service_product_type(type) ? 1 : 0);
}

// The catalogue cost per sale unit: only a plain "*" or "/" with a positive
// factor converts it; the recorded costs are per sale unit already.
double catalogue_cost_per_sale_unit(double base, std::optional<std::string_view> op, std::optional<double> factor) {
  // With a base of 12, "*" and 0.5 give 6, and "/" and 4 give 3. A NULL, zero or negative factor
  // leaves 12, which also keeps the division away from zero.
  if (!op || !factor || *factor <= 0) return base;
  if (*op == "*") return base * *factor;
  if (*op == "/") return base / *factor;
  return base;
}

void sale_economic_cost_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
  CostArgs args("sale_economic_cost", ctx, argv);
  // The order of these reads, not the argument positions, decides which of several wrong arguments
  // is reported.
  const auto unit_cost = args.number_or_null(1);
  const auto line_cost = args.number_or_null(2);
  // Argument 5 is read only when neither recorded cost can be used, so a NULL there fails the
  // statement in that case alone.
  const bool from_catalogue = !args.failed() && !line_cost && !(unit_cost && *unit_cost > 0);
  const double catalogue_cost = from_catalogue ? args.number(5) : 0;
  const auto op = args.text_or_null(6);
  const auto factor = args.number_or_null(7);
  const double covered = args.number(3);
  const double quantity = args.number(0);
  // Arguments 4, 8 and 9 do not enter the sum; a wrong type in them still fails the statement.
  args.integer_or_null(4);
  (void)args.number(8);
  (void)args.text(9);
  const double sign = args.number(10);
  if (args.failed()) return;

  double cost = 0;
  if (line_cost) {
    // A line cost of 30 covering 3 units gives 20 for a quantity of 2. With nothing covered, the
    // stored cost is taken whole, whatever the quantity.
    cost = round_cost_micros(covered > 0 ? quantity * *line_cost / covered : *line_cost);
  } else if (unit_cost && *unit_cost > 0) {
    // A unit cost of 0 does not count as recorded and falls through to the catalogue.
    cost = quantity * *unit_cost;
  } else {
    cost = quantity * catalogue_cost_per_sale_unit(catalogue_cost, op, factor);
  }
  sqlite3_result_double(ctx, cost * sign);
}

// SQLite rejects calls with another number of arguments, so the bodies index argv without looking
// at the count. The deterministic flag requires that a body depend on its arguments alone.
Result<void> register_sale_cost_function(db::Conn& c, const char* name, int arity,
                                         void (*body)(sqlite3_context*, int, sqlite3_value**)) {
  const int rc = sqlite3_create_function_v2(c.raw(), name, arity, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, body,
                                            nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return db::db_error(c, "Error registrando la función de costo");
  return success();
}

}  // namespace

Result<void> register_sale_cost_functions(db::Conn& c) {
  TRY(register_sale_cost_function(c, "sale_is_service", 1, &sale_is_service_sql));
  TRY(register_sale_cost_function(c, "sale_economic_cost", 11, &sale_economic_cost_sql));
  return success();
}

void register_sale_line_cost_sql_functions(startup::StartupSteps& steps) {
  steps.sql_functions.push_back(&register_sale_cost_functions);
}

}  // namespace mq::sale_line_cost
