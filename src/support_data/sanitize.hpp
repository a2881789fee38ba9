// The rewriting of a full support copy so that it carries no credentials, no
// sign-in state, no signing material and nothing a log line would mask, and
// the value helpers the snapshot's diagnostic tables share. Everything works
// on names alone: no list of the program's tables is needed, so a table added
// later is sanitised by the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/result.hpp"

struct sqlite3_value;

namespace mq::db { class Conn; }

namespace mq::support_data {

// Whether a column or JSON member name names a credential: "password",
// "token", "pin_hash", "p12", ... anywhere in it (ASCII case ignored), or
// exactly "signature", "firma" or "pin"; "access_password" never does.
bool is_sensitive_column(std::string_view name);

// Whether a JSON member's name names a credential: is_sensitive_column, or a
// name that ends in one of redact_text's secret words ("user_pin", "clave").
bool is_sensitive_json_member(std::string_view name);

// The value kept JSON while nothing in it stays that redact_text would mask:
// every member with a sensitive name set to null, at any depth; strings that
// hold a JSON object or array redacted the same way and rewritten compactly
// (so JSON in a string in a string is reached too); other strings through
// redact_text, as free text; member names and
// numbers through redact_text (a number it masks becomes the masked string).
void redact_json_value(json::Json& value);

// The text any part of a support copy, bundle or report keeps of a stored or
// logged text: a JSON object or array through redact_json_value, written
// compactly in the value form, so valid JSON stays valid; any other text,
// free text, through redact_text (JSON quoted in it too, escaped to any
// depth).
std::string redacted_text(std::string_view stored);

// The text the diagnostic tables keep for a stored value: "" for NULL,
// decimal digits, the shortest plain decimal of a real ("2", "0.5"), repaired
// UTF-8 for text and "[omitted]" for a blob.
std::string sql_value_to_text(sqlite3_value* value);

// The company's sync-state settings, in their fixed order.
std::vector<std::string> sync_state_keys(std::int64_t company_id);

// `name` between double quotes, every double quote doubled.
std::string quote_identifier(std::string_view name);

// Fails with the Spanish sentence when any row names another positive
// company (`empresa_id`, `id_empresa`, `companies.remote_id`, the stored
// `db_company_id`), and with the engine's text when a statement fails.
Result<void> check_single_company(db::Conn& c, std::int64_t company_id);

// Each text of the column replaced by its redacted_text; only changed rows
// are written, however many they are.
Result<void> redact_text_column(db::Conn& c, std::string_view table, std::string_view column);

// Rewrites the work copy in place. Before any row changes, triggers (which
// could copy a value back), virtual tables with their shadow tables and the
// planner's sampled index values are removed; then session and token tables
// are emptied, app_meta keeps only the sync settings, sensitive columns are
// blanked and every other text column redacted. Stops at the first failure;
// the caller discards the copy.
Result<void> sanitize_snapshot(db::Conn& c, std::int64_t company_id);

inline constexpr std::string_view kForeignCompanyText =
    "La base contiene otra empresa; se conserva local para revisión presencial.";
inline constexpr std::string_view kNoCompanyText = "No hay empresa comprobada para el respaldo.";

}  // namespace mq::support_data
