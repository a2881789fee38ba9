// The sanitising rules of the full support copy.
#include "support_data/sanitize.hpp"

#include <sqlite3.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/redact/redact.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/integer.hpp"
#include "core/text/utf8.hpp"
#include "db/queries/row_record.hpp"
#include "support_data/snapshot_files.hpp"

namespace mq::support_data {
namespace {

// Collects every name before returning, so callers can drop or change tables while they go through
// the list without a SELECT still open on the schema.
Result<std::vector<std::string>> names_of(db::Conn& c, std::string_view sql) {
  auto st = TRY(c.prepare(sql));
  std::vector<std::string> names;
  while (TRY(st.step())) names.push_back(st.text(0));
  return names;
}

// SQLite's own tables are left out of the column rules; empty_statistics deals with the planner's.
Result<std::vector<std::string>> table_names(db::Conn& c) {
  return names_of(c, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
}

struct ColumnInfo {
  std::string name;
  std::string type;
};
constexpr auto json_record(const ColumnInfo*) { return json::record_of<ColumnInfo>("ColumnInfo"); }

Result<std::vector<ColumnInfo>> columns_of(db::Conn& c, std::string_view table) {
  return db::read_records<ColumnInfo, db::ColumnKinds::Converted>(
      c, "SELECT name, type FROM pragma_table_info(?1)", {std::string(table)});
}

// Text that is no integer counts as foreign, while zero and negative numbers belong to nobody. For
// company 7, "7" and "0" pass, "8" and "abc" do not.
bool foreign_company_value(std::string_view stored, std::int64_t company_id) {
  const auto value = text::parse_int64(stored);
  return !value || (*value > 0 && *value != company_id);
}

// Matches parts of names, so a table called "device_tokens" would be emptied without a change
// here. "signature_files_local" holds neither word and has to be named.
bool emptied_whole(std::string_view table) {
  return table == "auth_session" || table.find("session") != std::string_view::npos ||
         table.find("token") != std::string_view::npos || table == "signature_files_local";
}

// Triggers go first: one that copies a column into another table would put
// a blanked value back.
Result<void> drop_triggers(db::Conn& c) {
  for (const auto& name : TRY(names_of(c, "SELECT name FROM sqlite_master WHERE type='trigger'"))) {
    TRY(exec_sql(c, "DROP TRIGGER " + quote_identifier(name)));
  }
  return success();
}

// A virtual table keeps its text in shadow tables the column rules would
// not recognise (an FTS index holds every word); dropping it drops them.
Result<void> drop_virtual_tables(db::Conn& c) {
  // sqlite_master lists a virtual table with type 'table' like any other, so the first 14
  // characters of its SQL, the length of 'CREATE VIRTUAL', tell it apart.
  const auto names = TRY(names_of(
      c, "SELECT name FROM sqlite_master WHERE type='table' AND upper(substr(ltrim(sql),1,14))='CREATE VIRTUAL'"));
  for (const auto& name : names) TRY(exec_sql(c, "DROP TABLE " + quote_identifier(name)));
  return success();
}

// The planner's statistics keep sampled index keys, that is column values.
Result<void> empty_statistics(db::Conn& c) {
  // These tables exist only once ANALYZE has run, so they are looked up rather than named; an
  // empty list is fine. The escape makes the underscore literal, where LIKE would take it for any
  // character.
  const auto names = TRY(names_of(c, "SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'sqlite\\_stat%' ESCAPE '\\'"));
  for (const auto& name : names) TRY(exec_sql(c, "DELETE FROM " + quote_identifier(name)));
  return success();
}

// A list of what stays: any other key is deleted, so a new setting is missing from the copy until
// it is added here. The values that stay still go through redact_text_column in sanitize_snapshot.
Result<void> keep_sync_meta(db::Conn& c, std::int64_t company_id) {
  static constexpr std::array<std::string_view, 10> kFixed = {
      "device_id",   "db_company_id", "sync_mode",       "device_role",         "last_pull_at",
      "pull_since",  "pull_initial_completed", "products_initial_loaded", "sync_strategy", "last_cloud_sync_at"};
  std::vector<std::string> keep(kFixed.begin(), kFixed.end());
  for (auto& key : sync_state_keys(company_id)) keep.push_back(std::move(key));
  std::string marks;
  // One mark per key, so three keys would give "?,?,?". The binding loop below follows the same
  // order, with SQLite's parameters counted from 1.
  for (std::size_t i = 0; i < keep.size(); ++i) marks += i == 0 ? "?" : ",?";
  auto st = TRY(c.prepare("DELETE FROM app_meta WHERE key NOT IN (" + marks +
                          ") AND key NOT LIKE 'fe\\_next\\_secuencial%' ESCAPE '\\'"
                          " AND key NOT LIKE 'fe\\_establecimiento%' ESCAPE '\\'"
                          " AND key NOT LIKE 'fe\\_pto\\_emision%' ESCAPE '\\'"));
  for (std::size_t i = 0; i < keep.size(); ++i) st.bind(static_cast<int>(i + 1), keep[i]);
  if (auto done = st.run(); !done.ok()) return std::move(done).error();
  return success();
}

// Prose may quote JSON, escaped to any depth: redact_text masks its secret
// members too.
std::string redact_free_text(std::string_view text) {
  return redact::redact_text(text);
}

}  // namespace

// Wider than the column rule: the exemption of "access_password" there does not stop the second
// test from matching a JSON member.
bool is_sensitive_json_member(std::string_view name) {
  return is_sensitive_column(name) || redact::is_secret_key_name(name);
}

bool is_sensitive_column(std::string_view name) {
  const std::string lower = text::ascii_lower(name);
  // Must come before the parts, since "password" would match it.
  if (lower == "access_password") return false;
  static constexpr std::array<std::string_view, 12> kParts = {
      "password", "passwd",     "secret",      "token",      "pin_hash", "pin_lookup",
      "api_key",  "apikey",     "passphrase",  "private_key", "credential", "p12"};
  for (auto part : kParts) {
    if (lower.find(part) != std::string::npos) return true;
  }
  // Compared whole, because as parts they would hit ordinary names: "pin" is in "shipping" and
  // "firma" in "confirmada".
  return lower == "signature" || lower == "firma" || lower == "pin";
}

// Works in place and calls itself for each level. Booleans and null match no branch and stay as
// they are.
void redact_json_value(json::Json& value) {
  if (value.is_object()) {
    // Keys are text too (an e-mail can be one); a member whose name is a
    // credential's keeps its place with null, so the text stays JSON.
    json::Json redacted = json::Json::object();
    for (auto& [key, member] : value.items()) {
      if (is_sensitive_json_member(key)) {
        redacted[redact::redact_text(key)] = nullptr;
      } else {
        redact_json_value(member);
        redacted[redact::redact_text(key)] = std::move(member);
      }
    }
    // Swapped in only after the loop, which still walks the old object and moves its members out.
    value = std::move(redacted);
  } else if (value.is_array()) {
    for (auto& element : value) redact_json_value(element);
  } else if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    auto inner = json::parse(text);
    // A text that holds an object or array follows the same rules and is written back as text, so
    // a token inside a stored payload becomes null there. A text such as "123" also parses, but as
    // a number, and is masked as plain text instead.
    if (inner.ok() && (inner.value().is_object() || inner.value().is_array())) {
      redact_json_value(inner.value());
      value = json::write_value(inner.value());
    } else {
      value = redact_free_text(text);
    }
  } else if (value.is_number()) {
    // A phone or identity number kept as a JSON number is masked like its
    // text, and then stays a JSON string.
    const std::string written = json::write_value(value);
    std::string masked = redact::redact_text(written);
    // Assigned only when masking changed something, so other numbers keep their JSON type.
    if (masked != written) value = std::move(masked);
  }
}

std::string sql_value_to_text(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(value));
    case SQLITE_FLOAT: {
      const double d = sqlite3_value_double(value);
      if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
      // Fixed notation without a precision gives the shortest digits that read back as the same
      // double, with no exponent: 2.5 gives "2.5" and 2.0 gives "2". The longest texts, for
      // numbers near 1e-308, take about 330 characters, which the buffer holds.
      std::array<char, 400> buf{};
      const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed).ptr;
      return std::string(buf.data(), end);
    }
    case SQLITE_TEXT: {
      // The text is asked for before its length, because sqlite3_value_text may convert the
      // encoding and sqlite3_value_bytes then counts the converted bytes. Taking the length from
      // there also keeps text after an embedded zero byte.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return text::repair_utf8(std::string_view(bytes, static_cast<std::size_t>(sqlite3_value_bytes(value))));
    }
    default:
      // Blobs end here; the mark tells them from NULL, which gives an empty text.
      return "[omitted]";
  }
}

std::vector<std::string> sync_state_keys(std::int64_t company_id) {
  // The one key that carries a company: for company 7 it is "product_window_attempt:7", so another
  // company's entry is not kept by keep_sync_meta.
  return {"product_window_attempt:" + std::to_string(company_id),
          "initial_pull_done",
          "initial_products_done",
          "desktop_sync_strategy",
          "last_pull_finished_at",
          "last_pull_products",
          "last_pull_warning",
          "last_pull_cursor",
          "last_product_sync_id",
          "pending_product_pull_v2"};
}

// SQL cannot bind table or column names, so they are put into the statement text through here. An
// inner quote is doubled: a"b becomes "a""b".
std::string quote_identifier(std::string_view name) {
  std::string out = "\"";
  for (char ch : name) {
    out += ch;
    if (ch == '"') out += '"';
  }
  out += '"';
  return out;
}

// Only reads, so a refusal leaves the copy as it was.
Result<void> check_single_company(db::Conn& c, std::int64_t company_id) {
  if (company_id < 1) return Error{std::string(kNoCompanyText)};
  for (const auto& table : TRY(table_names(c))) {
    for (const auto& col : TRY(columns_of(c, table))) {
      if (col.name != "empresa_id" && col.name != "id_empresa" && !(table == "companies" && col.name == "remote_id")) {
        continue;
      }
      const std::string q = quote_identifier(col.name);
      // Looks for one row of another company. Zero, negative numbers and NULL do not count: for
      // company 7 a row with 0 passes and a row with 8 ends the check.
      auto st = TRY(c.prepare("SELECT EXISTS(SELECT 1 FROM " + quote_identifier(table) + " WHERE " + q + ">0 AND " +
                              q + "<>?1)"));
      st.bind(1, company_id);
      if (TRY(st.step()) && st.int64(0) != 0) return Error{std::string(kForeignCompanyText)};
    }
    if (table != "app_meta") continue;
    // The company in app_meta is a value under a key, which the test by column name above cannot
    // see.
    auto st = TRY(c.prepare("SELECT value FROM app_meta WHERE key='db_company_id'"));
    while (TRY(st.step())) {
      if (st.is_null(0)) return Error{"El valor de db_company_id no es texto.", ErrorKind::Database};
      if (foreign_company_value(st.text(0), company_id)) return Error{std::string(kForeignCompanyText)};
    }
  }
  return success();
}

std::string redacted_text(std::string_view stored) {
  // Only an object or an array is taken as JSON: a text such as "2.50" or
  // "0991234567" stays a text, not a number to rewrite.
  if (auto parsed = json::parse(stored); parsed.ok() && (parsed->is_object() || parsed->is_array())) {
    redact_json_value(parsed.value());
    // Written anew in compact form, so `{ "a": 1 }` comes back as `{"a":1}` with nothing masked,
    // and redact_text_column then updates that row.
    return json::write_value(parsed.value());
  }
  return redact_free_text(stored);
}

// Rows are addressed by rowid, so the table must have one. They are all read before the first
// update, because changing a table under an open SELECT can make it skip rows or meet them twice.
Result<void> redact_text_column(db::Conn& c, std::string_view table, std::string_view column) {
  const std::string t = quote_identifier(table);
  const std::string col = quote_identifier(column);
  std::vector<std::pair<std::int64_t, std::string>> rows;
  {
    auto st = TRY(c.prepare("SELECT rowid," + col + " FROM " + t + " WHERE " + col + " IS NOT NULL"));
    while (TRY(st.step())) {
      if (st.column_type(1) == db::ColType::Blob) {
        // Binary data cannot be masked as text, so the whole operation fails instead of leaving
        // the value in the copy.
        return Error{"La columna " + std::string(column) + " de " + std::string(table) + " guarda datos binarios.",
                     ErrorKind::Database};
      }
      rows.emplace_back(st.int64(0), st.text(1));
    }
  }
  const std::string update_sql = "UPDATE " + t + " SET " + col + "=?1 WHERE rowid=?2";
  for (const auto& [rowid, stored] : rows) {
    const std::string result = redacted_text(stored);
    if (result == stored) continue;
    // Taken from the cache for each row: a statement that has run cannot
    // take new values until it is handed back.
    auto update = TRY(c.prepare(update_sql));
    update.bind(1, result).bind(2, rowid);
    if (auto done = update.run(); !done.ok()) return std::move(done).error();
  }
  return success();
}

// A failing step returns at once with the earlier ones already applied, so the copy may be used
// only after success.
Result<void> sanitize_snapshot(db::Conn& c, std::int64_t company_id) {
  TRY(check_single_company(c, company_id));
  // secure_delete makes SQLite overwrite deleted content with zeros, which would otherwise stay
  // readable in free pages. With foreign keys off, emptying a table neither fails on rows that
  // refer to it nor cascades to them. SQLite ignores the foreign_keys change inside a transaction,
  // so none may be open here.
  TRY(exec_sql(c, "PRAGMA secure_delete=ON; PRAGMA foreign_keys=OFF;"));
  TRY(drop_triggers(c));
  TRY(drop_virtual_tables(c));
  TRY(empty_statistics(c));
  c.clear_statement_cache();
  // Listed only after the drops, so virtual tables and their shadow tables no longer appear.
  for (const auto& table : TRY(table_names(c))) {
    const auto cols = TRY(columns_of(c, table));
    const std::string t = quote_identifier(table);
    if (emptied_whole(table)) {
      TRY(exec_sql(c, "DELETE FROM " + t));
      continue;
    }
    if (table == "app_meta") {
      TRY(keep_sync_meta(c, company_id));
      TRY(redact_text_column(c, table, "value"));
      continue;
    }
    for (const auto& col : cols) {
      // The name decides first, whatever the declared type; the type counts only for the remaining
      // columns. An empty text, unlike NULL, also fits a NOT NULL column.
      if (is_sensitive_column(col.name)) {
        TRY(exec_sql(c, "UPDATE " + t + " SET " + quote_identifier(col.name) + "=''"));
      } else if (text::ascii_upper(col.type).find("TEXT") != std::string::npos && col.name != "access_password") {
        TRY(redact_text_column(c, table, col.name));
      }
    }
  }
  return success();
}

}  // namespace mq::support_data
