#include "commands/company/auth/attempt_limits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/time/clock.hpp"
#include "db/queries/row_record.hpp"

namespace mq::auth {
namespace {

constexpr std::string_view kCountContext = "No se pudo anotar el intento";
constexpr std::string_view kLimitsLogTarget = "app_lib::commands::auth";

std::int64_t millis(time::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// One count as stored: wrong tries in a row, the last one's time and, for
// the server's count, when its wait was last lifted.
struct WrongTries {
  std::int64_t in_a_row = 0;
  std::int64_t last_at = 0;
  std::int64_t lifted_at = 0;
};
constexpr auto json_record(const WrongTries*) { return json::record_of<WrongTries>("WrongTries"); }

// The count of `sender`, none once it is forgiven (its lift kept).
Result<WrongTries> read_count(db::Conn& c, std::string_view kind, std::string_view sender, const AttemptRule& rule,
                              std::int64_t now) {
  auto found = db::read_record<WrongTries>(
      c, "SELECT in_a_row, last_at, lifted_at FROM lan_wrong_tries WHERE kind = ?1 AND sender = ?2",
      {std::string(kind), std::string(sender)});
  if (!found.ok()) return db::db_error(kCountContext, found.error());
  WrongTries tries = found->value_or(WrongTries{});
  if (now - tries.last_at >= std::chrono::milliseconds(rule.forgiven_after).count()) {
    tries.in_a_row = 0;
    tries.last_at = 0;
  }
  return tries;
}

Result<void> write_count(db::Conn& c, std::string_view kind, std::string_view sender, const WrongTries& tries) {
  TRY(db::execute(c, kCountContext,
                  "INSERT INTO lan_wrong_tries (kind, sender, in_a_row, last_at, lifted_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                  "ON CONFLICT(kind, sender) DO UPDATE SET in_a_row = excluded.in_a_row, last_at = excluded.last_at, "
                  "lifted_at = excluded.lifted_at",
                  kind, sender, tries.in_a_row, tries.last_at, tries.lifted_at));
  return success();
}

std::chrono::seconds wait_left(const AttemptRule& rule, const WrongTries& tries, std::int64_t now) {
  const auto beyond = tries.in_a_row - rule.free_tries;
  if (beyond < 0) return std::chrono::seconds(0);
  // Doubling stops well before the longest wait could overflow.
  std::chrono::seconds wait = rule.first_wait;
  for (std::int64_t i = 0; i < beyond && wait < rule.longest_wait; ++i) wait *= 2;
  wait = std::min(wait, rule.longest_wait);
  const std::chrono::milliseconds left{tries.last_at + std::chrono::milliseconds(wait).count() - now};
  if (left <= std::chrono::milliseconds(0)) return std::chrono::seconds(0);
  return std::max(std::chrono::ceil<std::chrono::seconds>(left), std::chrono::seconds(1));
}

}  // namespace

Result<std::optional<std::chrono::seconds>> AttemptLimits::admit(db::Database& db, std::string_view sender,
                                                                 TryTicket& ticket) {
  const std::int64_t now = millis(time::now());
  auto guard = db.lock();
  auto& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error(kCountContext, tx.error());
  WrongTries mine = TRY(read_count(c, m_kind, sender, m_each, now));
  WrongTries server = TRY(read_count(c, m_server_kind, "", m_whole, now));
  // The server's count holds back only a sender with a wrong try of its own
  // since the server's wait was last lifted.
  const bool held_by_server = mine.in_a_row > 0 && mine.last_at >= server.lifted_at;
  const auto left =
      std::max(wait_left(m_each, mine, now), held_by_server ? wait_left(m_whole, server, now) : std::chrono::seconds(0));
  if (left > std::chrono::seconds(0)) return std::optional<std::chrono::seconds>(left);
  ticket = TryTicket{std::string(sender), now, mine.last_at, server.last_at};
  for (WrongTries* tries : {&mine, &server}) {
    ++tries->in_a_row;
    tries->last_at = now;
  }
  TRY(write_count(c, m_kind, sender, mine));
  TRY(write_count(c, m_server_kind, "", server));
  // Counts forgiven long ago say nothing: a guesser's many addresses leave
  // no rows behind.
  TRY(db::execute(c, kCountContext, "DELETE FROM lan_wrong_tries WHERE kind = ?1 AND last_at < ?2", m_kind,
                  now - std::chrono::milliseconds(m_each.forgiven_after).count()));
  TRY(tx->commit(kCountContext));
  return std::optional<std::chrono::seconds>{};
}

void AttemptLimits::settle(db::Database& db, const TryTicket& ticket, TryOutcome outcome) {
  if (outcome == TryOutcome::Wrong) return;  // counted when admitted
  auto guard = db.lock();
  auto& c = guard.conn();
  // The try is taken back; its time too, unless a later try came since.
  constexpr std::string_view kTakeBack =
      "UPDATE lan_wrong_tries SET in_a_row = MAX(in_a_row - 1, 0), "
      "last_at = CASE WHEN last_at = ?3 THEN ?4 ELSE last_at END WHERE kind = ?1 AND sender = ?2";
  // A step that fails leaves the try counted as wrong: the safe side.
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return;
  // A count taken back to nothing goes, as if the try had never come: a try
  // refused for another reason leaves the database as it found it.
  constexpr std::string_view kForgetEmpty =
      "DELETE FROM lan_wrong_tries WHERE in_a_row = 0 AND last_at = 0 AND lifted_at = 0 "
      "AND ((kind = ?1 AND sender = ?2) OR (kind = ?3 AND sender = ''))";
  if (!db::execute(c, kCountContext, kTakeBack, m_kind, ticket.sender, ticket.counted_at, ticket.sender_before).ok() ||
      !db::execute(c, kCountContext, kTakeBack, m_server_kind, "", ticket.counted_at, ticket.server_before).ok() ||
      !db::execute(c, kCountContext, kForgetEmpty, m_kind, ticket.sender, m_server_kind).ok()) {
    return;
  }
  const auto committed = tx->commit(kCountContext);
  if (!committed.ok()) log::warn(kLimitsLogTarget, "[{}] {}: {}", m_kind, kCountContext, committed.error().message);
}

Result<void> AttemptLimits::lift_server_wait(db::Conn& c) {
  TRY(write_count(c, m_server_kind, "", WrongTries{0, 0, millis(time::now())}));
  return success();
}

AttemptLimits& lan_pin_limits() {
  static AttemptLimits limits{"pin",
                              {3, std::chrono::seconds(30), std::chrono::minutes(15), std::chrono::hours(1)},
                              {10, std::chrono::seconds(30), std::chrono::minutes(15), std::chrono::hours(1)}};
  return limits;
}

AttemptLimits& lan_pairing_limits() {
  static AttemptLimits limits{"pairing",
                              {5, std::chrono::seconds(5), std::chrono::minutes(10), std::chrono::hours(1)},
                              {10, std::chrono::seconds(5), std::chrono::minutes(10), std::chrono::hours(1)}};
  return limits;
}

AttemptLimits& local_pin_limits() {
  static AttemptLimits limits{"local_pin",
                              {3, std::chrono::seconds(30), std::chrono::minutes(15), std::chrono::hours(1)},
                              {3, std::chrono::seconds(30), std::chrono::minutes(15), std::chrono::hours(1)}};
  return limits;
}

std::string wait_text(std::chrono::seconds wait) {
  const auto seconds = wait.count();
  if (seconds < 60) return fmt::format("{} {}", seconds, seconds == 1 ? "segundo" : "segundos");
  const auto minutes = (seconds + 59) / 60;
  return fmt::format("{} {}", minutes, minutes == 1 ? "minuto" : "minutos");
}

}  // namespace mq::auth
