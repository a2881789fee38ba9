// What the program was last told about newer versions, and the answer the
// page offers an update from.
#include "commands/support/rollback/rollback.hpp"
#include "commands/support/update_checks/operations.hpp"
#include "core/db/database.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "core/time/rfc3339.hpp"
#include "core/version.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq {
namespace {

// A missing key and a value of another type both give "", so a number under "latest_version" is
// stored as empty text rather than refused.
std::string text_or_empty(const json::Json& block, const char* key) {
  auto it = block.find(key);
  return it != block.end() && it->is_string() ? it->get<std::string>() : std::string();
}

constexpr std::string_view kUpdateStateContext = "Error guardando el estado de actualización";

// Gives each failed write the same context, so callers can pass the error on with TRY.
Result<void> upsert(db::Conn& c, std::string_view key, std::string_view value, std::string_view at) {
  if (auto done = db::set_meta_value(c, key, value, at); !done.ok()) {
    return db::db_error(kUpdateStateContext, done.error());
  }
  return success();
}

bool given_and_not_blank(const std::optional<std::string>& value) {
  return value && !text::trim_unicode_space(*value).empty();
}

}  // namespace

// An answer that is not an object counts as one without the block: success, with the stored state
// left as it was.
Result<void> store_update_info(db::Guard& g, const json::Json& status_answer) {
  if (!status_answer.is_object()) return success();
  auto it = status_answer.find("update");
  if (it == status_answer.end() || it->is_null()) return success();
  const json::Json& block = *it;
  // Taken once, so all the rows of one save carry the same time.
  const std::string at = time::now_rfc3339();
  // Only a JSON true counts; the string "true" or a missing key gives false.
  const bool mandatory = block.is_object() && block.contains("mandatory") && block["mandatory"] == true;
  const json::Json empty = json::Json::object();
  // A block that is present but not an object, such as a string, is treated as an empty one: it
  // still overwrites the stored texts with "" and the flag with "0". `empty` is a named local
  // because `fields` may refer to it until the last write.
  const json::Json& fields = block.is_object() ? block : empty;
  auto sp = g.savepoint("store_update_info");
  if (!sp.ok()) return db::db_error(kUpdateStateContext, sp.error());
  db::Conn& c = g.conn();
  // Missing fields are written too, as "", so a value from an earlier block never survives beside
  // newer ones.
  TRY(upsert(c, "update_latest_version", text_or_empty(fields, "latest_version"), at));
  TRY(upsert(c, "update_min_supported_version", text_or_empty(fields, "min_supported_version"), at));
  TRY(upsert(c, "update_mandatory", mandatory ? "1" : "0", at));
  TRY(upsert(c, "update_manifest_url", text_or_empty(fields, "manifest_url"), at));
  TRY(upsert(c, "update_notes_url", text_or_empty(fields, "notes_url"), at));
  TRY(upsert(c, "update_checked_at", at, at));
  // Each failed write above returns before this commit, which leaves the savepoint uncommitted.
  TRY(sp->commit(kUpdateStateContext));
  return success();
}

Result<UpdateState> get_update_state(db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  UpdateState state;
  state.current_version = std::string(kRunningVersion);
  const auto latest = TRY(rollback_meta_read(c, "update_latest_version"));
  if (!latest || !is_version_newer(*latest, kRunningVersion)) {
    // Reports the running version, so a stale, older stored version is never shown as the latest.
    state.latest_version = state.current_version;
  } else if (const auto blacklisted = TRY(rollback_meta_read(c, "rollback_blacklisted_version"));
             blacklisted && !is_version_newer(*latest, *blacklisted)) {
    state.latest_version = std::nullopt;
  } else {
    state.latest_version = latest;
    state.update_available = true;
  }
  // Only the exact text "1" counts, as both writers store it; an absent row reads as false.
  state.mandatory = TRY(rollback_meta_read(c, "update_mandatory")) == "1";
  state.notes_url = TRY(rollback_meta_read(c, "update_notes_url"));
  state.server_version = TRY(rollback_meta_read(c, "lan_server_version"));
  return state;
}

// Unlike store_update_info, this keeps the stored version values when the arguments are absent or
// blank. The mandatory flag and the check time are written on each call.
Result<void> persist_lan_update_state(db::Database& db, std::optional<std::string> latest_version,
                                      bool mandatory, std::optional<std::string> notes_url,
                                      std::optional<std::string> server_version) {
  using text::bounded_view;
  // Checked before the lock is taken, so an overlong text is refused without touching the
  // database.
  TRY(text::check_text_bounds({{"La última versión", bounded_view(latest_version), text::kLabelBound},
                               {"La dirección de las notas de la versión", bounded_view(notes_url), text::kUrlBound},
                               {"La versión del servidor", bounded_view(server_version), text::kLabelBound}}));
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const std::string at = time::now_rfc3339();
  // An immediate transaction claims SQLite's write lock at the start, so a competing writer is met
  // here and not midway through the rows.
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kUpdateStateContext, tx.error());
  if (given_and_not_blank(latest_version)) {
    TRY(upsert(c, "update_latest_version", text::trim_unicode_space(*latest_version), at));
  }
  if (given_and_not_blank(server_version)) {
    TRY(upsert(c, "lan_server_version", text::trim_unicode_space(*server_version), at));
  }
  TRY(upsert(c, "update_mandatory", mandatory ? "1" : "0", at));
  // Only an absent URL keeps the old one; an empty string is written as given and so clears it.
  if (notes_url) TRY(upsert(c, "update_notes_url", *notes_url, at));
  TRY(upsert(c, "update_checked_at", at, at));
  TRY(tx->commit(kUpdateStateContext));
  return success();
}

}  // namespace mq
