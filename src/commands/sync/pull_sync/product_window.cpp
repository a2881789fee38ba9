/*
 * Spaces out product pulls through an attempt record in app_meta, one key per company, and keeps a
 * counter of warehouse stock changes. claim_pull_attempt reads the record, decides whether the
 * wait is over and stores the next deadline; clear_pull_attempt removes the record, so the
 * following claim starts from the shortest wait. Both check inside their savepoint that the
 * session is unchanged. The counter is separate: triggers raise it, and
 * read_channel_stock_revision installs them before reading it.
 */
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_sync/operations.hpp"
#include "commands/sync/pull_sync/pulled_values.hpp"
#include "core/db/conn.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/text/uuid.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::pull_sync {
namespace {

// Matters only for the first claim, whose own delay is 30 to 36 seconds; the second already waits
// 120 to 144.
constexpr std::int64_t kAttemptFloorSeconds = 120;

bool attempt_scope_valid(std::string_view scope) {
  return scope.size() == 64 &&
         std::all_of(scope.begin(), scope.end(), [](unsigned char ch) { return std::isxdigit(ch) != 0; });
}

bool attempt_owner_valid(const std::string& owner) {
  uuid_t parsed;
  return owner.size() == 36 && uuid_parse(owner.c_str(), parsed) == 0;
}

std::string random_attempt_owner() { return text::random_uuid(); }

Result<std::string> attempt_key(db::Conn& c) {
  const auto empresa_id = TRY(session_company_id(c));
  return std::string(kProductWindowAttemptPrefix) + std::to_string(empresa_id);
}

}  // namespace

// The base grows with the attempts, and the bytes of the key add 0 to 20 percent, so different
// keys spread out while one key always gets the same delay. For 2 attempts and the key "ab", the
// sum 195 leaves 6 modulo 21, giving 600 + 36 = 636 seconds. The longest delay is 4320.
std::int64_t reconcile_retry_delay(std::int32_t attempts, std::string_view key) {
  std::int64_t base = 3600;
  if (attempts <= 0) {
    base = 30;
  } else if (attempts == 1) {
    base = 120;
  } else if (attempts == 2) {
    base = 600;
  } else if (attempts == 3) {
    base = 1800;
  }
  std::int64_t byte_sum = 0;
  for (const unsigned char ch : key) byte_sum += ch;
  return base + base * (byte_sum % 21) / 100;
}

Result<std::optional<Attempt>> read_pull_attempt(db::Conn& c, const std::string& key) {
  const auto stored = TRY(db::query_value<std::string>(c, "Error leyendo el intento de descarga",
                                                       "SELECT value FROM app_meta WHERE key=?1", key));
  if (!stored) return std::optional<Attempt>{};
  auto attempt = json::decode_text<Attempt>(*stored);
  if (!attempt.ok()) return Error{"Estado del reintento de pull ilegible."};
  const Attempt& a = attempt.value();
  // A stored record has been claimed at least once, so 0 attempts is refused. owner may be absent,
  // but when present it must be a UUID.
  if (a.version != 1 || !attempt_scope_valid(a.scope) || a.attempts <= 0 || a.until < 0 ||
      (a.owner && !attempt_owner_valid(*a.owner))) {
    return Error{"Estado del reintento de pull inválido."};
  }
  return std::optional<Attempt>{std::move(attempt).value()};
}

Result<std::string> save_pull_attempt(db::Conn& c, const std::string& key, const Attempt& attempt,
                                      std::int64_t written_at_unix) {
  const std::string text = json::encode_text(attempt);
  using Seconds = std::chrono::seconds;
  // The clock's own range is narrower than the calendar's.
  const auto first = std::chrono::duration_cast<Seconds>(time::TimePoint::min().time_since_epoch()).count() + 1;
  // Staying a second inside each end keeps the conversion of the seconds to the clock's finer unit
  // from overflowing.
  const auto last = std::chrono::duration_cast<Seconds>(time::TimePoint::max().time_since_epoch()).count() - 1;
  if (written_at_unix < std::max<std::int64_t>(first, -62135596800) ||
      written_at_unix > std::min<std::int64_t>(last, 253402300799)) {
    return Error{"Fecha del reintento fuera de rango."};
  }
  const std::string written_at = time::to_rfc3339(time::TimePoint(Seconds(written_at_unix)));
  TRY(db::execute(c, "Error guardando el intento de descarga",
                  "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3)", key, text, written_at));
  // Returned so that the claim carries exactly the text stored in the row.
  return text;
}

Result<std::optional<PullAttemptClaim>> claim_pull_attempt(db::Conn& c, const cloud::SyncSession& session,
                                                           std::int64_t now_unix, bool force) {
  if (now_unix < 0) return Error{"Reloj de reintento inválido."};
  auto tx = TRY(db::savepoint_in(c, "claim_pull_attempt"));
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const std::string key = TRY(attempt_key(c));
  const std::string context = cloud::sync_session_to_json(session);
  auto stored = TRY(read_pull_attempt(c, key));
  // An attempt of another context does not hold this one back.
  if (stored && stored->scope != context) stored.reset();
  // Being held back is an empty result, not an error. The wait ends at until itself, so a claim in
  // that very second goes through.
  if (!force && stored && stored->until > now_unix) return std::optional<PullAttemptClaim>{};
  // Forcing also restarts the count. With 2 attempts stored and until 1500, a claim at 1500 waits
  // 600 to 720 seconds and stores 3 attempts; a forced one at 1499 waits 120 and stores 1 attempt
  // with until 1619.
  const std::int64_t previous = (stored && !force) ? stored->attempts : 0;
  const auto capped = static_cast<std::int32_t>(std::min<std::int64_t>(previous, INT32_MAX));
  const std::int64_t wait = std::max(kAttemptFloorSeconds, reconcile_retry_delay(capped, context));
  // Tested by subtraction, because the sum itself could overflow.
  if (now_unix > std::numeric_limits<std::int64_t>::max() - wait) return Error{"Deadline del pull fuera de rango."};
  Attempt next;
  next.version = 1;
  next.scope = context;
  next.owner = random_attempt_owner();
  // Stays at the maximum instead of overflowing.
  next.attempts = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
  next.until = now_unix + wait;
  const std::string written = TRY(save_pull_attempt(c, key, next, now_unix));
  TRY(tx.commit("Error guardando el intento de descarga"));
  return std::optional<PullAttemptClaim>{PullAttemptClaim{key, written, context, next.attempts}};
}

Result<void> clear_pull_attempt(db::Conn& c, const cloud::SyncSession& session) {
  auto tx = TRY(db::savepoint_in(c, "clear_pull_attempt"));
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  const std::string key = TRY(attempt_key(c));
  TRY(db::execute(c, "Error quitando el intento de descarga", "DELETE FROM app_meta WHERE key=?1", key));
  return tx.commit("Error guardando el intento de descarga");
}

// Each inserted, updated or deleted stock row raises the counter by one, even when an update
// leaves the quantity equal. The first change creates the row with 1; the cast is there because
// the value is stored as text.
constexpr const char* kChannelStockTriggers =
    "CREATE TRIGGER IF NOT EXISTS channel_stock_insert AFTER INSERT ON product_warehouses_local BEGIN INSERT INTO "
    "app_meta(key,value,updated_at) VALUES('channel_stock_revision','1','') ON CONFLICT(key) DO UPDATE SET "
    "value=CAST(value AS INTEGER)+1; END; "
    "CREATE TRIGGER IF NOT EXISTS channel_stock_update AFTER UPDATE ON product_warehouses_local BEGIN INSERT INTO "
    "app_meta(key,value,updated_at) VALUES('channel_stock_revision','1','') ON CONFLICT(key) DO UPDATE SET "
    "value=CAST(value AS INTEGER)+1; END; "
    "CREATE TRIGGER IF NOT EXISTS channel_stock_delete AFTER DELETE ON product_warehouses_local BEGIN INSERT INTO "
    "app_meta(key,value,updated_at) VALUES('channel_stock_revision','1','') ON CONFLICT(key) DO UPDATE SET "
    "value=CAST(value AS INTEGER)+1; END;";

Result<std::int64_t> read_channel_stock_revision(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo el contador de existencias";
  // IF NOT EXISTS allows this on every read. Changes made before the triggers first existed are
  // not counted.
  if (auto made = c.exec(kChannelStockTriggers); !made.ok()) return db::db_error(kContext, made.error());
  auto st = c.prepare("SELECT CAST(value AS INTEGER) FROM app_meta WHERE key='channel_stock_revision'");
  if (!st.ok()) return db::db_error(kContext, st.error());
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  // No row means no change has been counted yet, which is 0; a row with a null value is an error
  // instead.
  if (!*row) return std::int64_t{0};
  if (st->is_null(0)) return Error{"El contador de existencias no tiene valor."};
  return st->int64(0);
}

}  // namespace mq::pull_sync
