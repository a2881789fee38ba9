// How the pull's section appliers read the values of a pulled record, and
// the section envelope every answer section shares. Unit-private.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Stmt;
}

namespace mq::pull_sync {

// A JSON number written without fraction or exponent that fits 64 bits signed.
std::optional<std::int64_t> pulled_integer(const json::Json& value);
// A string of an optional sign and ASCII digits only that fits 64 bits signed.
std::optional<std::int64_t> pulled_integer_text(const json::Json& value);
std::optional<std::string> pulled_text(const json::Json& value);
// Any JSON number as a double.
std::optional<double> pulled_number(const json::Json& value);
// A string holding a floating-point number (sign, digits, fraction,
// exponent), with no blanks around it.
std::optional<double> pulled_decimal_text(const json::Json& value);
// A JSON number, or a decimal text as its number.
std::optional<double> pulled_number_or_decimal(const json::Json& value);
// true or false as 1 or 0.
std::optional<std::int64_t> pulled_flag(const json::Json& value);

// The member of an object, or null when the value is no object or lacks it.
const json::Json& pulled_member(const json::Json& object, std::string_view key);

// The record's remote id: "id" as integer, "remote_id" as integer, then the
// same two as integer texts.
std::optional<std::int64_t> pulled_remote_id(const json::Json& record);

// A list of a section: the section's member when the section is an object and
// the member an array, else an empty list.
const json::Json& section_list(const json::Json& changes, std::string_view section_key, std::string_view list);

// One value to bind: NULL, an integer, a real or a text.
using BoundValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// The general rule of a pulled column: text, integer, other number, flag as
// 1/0; anything else NULL.
BoundValue pulled_column_value(const json::Json& value);

// A member of a record by one reading class, or the fallback when the member
// is absent or of another kind.
BoundValue member_text_or(const json::Json& record, std::string_view key, BoundValue fallback);
BoundValue member_integer_or(const json::Json& record, std::string_view key, BoundValue fallback);
BoundValue member_number_or(const json::Json& record, std::string_view key, BoundValue fallback);
// A number or a decimal text.
BoundValue member_amount_or(const json::Json& record, std::string_view key, BoundValue fallback);

// The company of auth_session row 1; no row answers "La sesión de
// sincronización no está disponible.", a failed read the database's text.
Result<std::int64_t> session_company_id(db::Conn& c);

// Runs one statement (through the statement cache) with the values bound to
// ?1, ?2, ... in order; a failure answers the database's own text.
Result<void> run_bound(db::Conn& c, std::string_view sql, const std::vector<BoundValue>& values);

// run_bound in two steps, for a writer that binds its values itself (a
// record's texts as they stand, with no copy); failures read as run_bound's.
Result<db::Stmt> prepare_pulled_write(db::Conn& c, std::string_view sql);
Result<void> run_pulled_write(db::Stmt& st);
// One value bound as run_bound binds it.
void bind_pulled_value(db::Stmt& st, int index, const BoundValue& value);

// Writes one line to standard error, masked.
void write_pull_sync_line(std::string_view line);

}  // namespace mq::pull_sync
