// The window attempt claim and its retry wait, the channel stock counter, the
// product pull scope markers and the run's result rows, on the migrated schema.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cloud/base_url.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/pull_delta/pull_delta.hpp"
#include "commands/sync/pull_sync/pull_sync.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "support/failing_statement.hpp"
#include "support/python_json.hpp"
#include "sync_run/evidence.hpp"

namespace mq::testing {
namespace {

// Exercises the pull's bookkeeping calls against app_meta and a few local tables for signed-in
// company 7, comparing the returned text and the rows left behind. Helpers that touch the database
// take its lock themselves, so a test seeds rows, runs the call under a short-lived guard and
// reads back once that guard is gone. The claim helper keeps its last success in last_claim, which
// the failed-call test hands on to the retry clock. Time is passed in as an argument, so expected
// waits are counted from kClaimNow and not from the machine's clock.
constexpr const char* kAttemptKey7 = "product_window_attempt:7";
constexpr std::int64_t kClaimNow = 1'800'000'000;

class PullMarkersTest : public PulledSectionFixture {
 protected:
  std::string meta_of(const std::string& key) {
    const auto found = dump("SELECT value FROM app_meta WHERE key='" + key + "'");
    return found.empty() ? "<none>" : found.front();
  }
  // The version is fixed at 1 and the owner is null unless given, so a seeded record never carries
  // the owner of a real claim by accident.
  std::string attempt_text(const std::string& scope, std::int64_t attempts, std::int64_t until,
                           const std::optional<std::string>& owner = std::nullopt) {
    return json::encode_text(pull_sync::Attempt{1, scope, owner, attempts, until});
  }
  // "none", the error text, or the claim's attempts and wait.
  std::string claim(std::int64_t now, bool force) {
    // The guard lives until the return, so the session is loaded on the same connection that the
    // claim then uses.
    auto guard = database().lock();
    const auto claimed = pull_sync::claim_pull_attempt(guard.conn(), session_in(guard.conn()), now, force);
    if (!claimed.ok()) return claimed.error().message;
    if (!claimed.value()) return "none";
    // The wait comes from the record text handed back in the claim, not from the stored row: an
    // until of 1,800,000,120 at kClaimNow reads as "wait 120".
    const auto stored = json::decode_text<pull_sync::Attempt>(claimed.value()->attempt_json).value();
    // Reached for a claim that was taken; a refusal or an error leaves the previous last_claim in
    // place.
    last_claim = *claimed.value();
    return "attempt " + std::to_string(claimed.value()->attempts) + " wait " + std::to_string(stored.until - now);
  }
  static cloud::SyncSession session_in(db::Conn& c) { return cloud::load_sync_session(c).value(); }

  pull_sync::PullAttemptClaim last_claim;
};

TEST_F(PullMarkersTest, AClaimWaitsForTheSameContextsAttemptUnlessForced) {
  const std::string ctx = context();
  const std::string other(64, 'd');
  // The expected text is a prefix, because a second attempt's wait varies and the row can state no
  // more than "attempt 2 wait". The wait is over when until equals now. A forced claim over 2
  // stored attempts starts again at 1, and so does a claim over another context's record, even
  // with 9999 seconds left on it.
  const struct {
    const char* name;
    std::optional<std::string> stored;
    bool force;
    std::string expected;
  } cases[] = {
      {"nothing stored", std::nullopt, false, "attempt 1 wait 120"},
      {"one second left", attempt_text(ctx, 2, kClaimNow + 1), false, "none"},
      {"one second left, forced", attempt_text(ctx, 2, kClaimNow + 1), true, "attempt 1 wait 120"},
      {"until is now", attempt_text(ctx, 1, kClaimNow), false, "attempt 2 wait"},
      {"another context", attempt_text(other, 5, kClaimNow + 9999), false, "attempt 1 wait 120"},
      {"attempts 0", attempt_text(ctx, 0, kClaimNow), false, "Estado del reintento de pull inválido."},
      {"negative until", attempt_text(ctx, 1, -1), false, "Estado del reintento de pull inválido."},
      {"63-digit scope", attempt_text(std::string(63, 'a'), 1, 0), false, "Estado del reintento de pull inválido."},
      {"owner not a UUID", attempt_text(ctx, 1, 0, "dueño"), false, "Estado del reintento de pull inválido."},
      {"not an attempt", "{\"version\":1}", false, "Estado del reintento de pull ilegible."},
      {"an unknown member", "{\"version\":1,\"scope\":\"" + ctx + "\",\"owner\":null,\"attempts\":1,\"until\":0,\"x\":1}",
       false, "Estado del reintento de pull ilegible."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case claimed, so the outcome does not depend on the order of the
    // table and "nothing stored" really starts without a row.
    run_sql("DELETE FROM app_meta WHERE key='product_window_attempt:7'");
    if (c.stored) meta(kAttemptKey7, *c.stored);
    const std::string before = meta_of(kAttemptKey7);
    const std::string outcome = claim(kClaimNow, c.force);
    EXPECT_EQ(outcome.substr(0, c.expected.size()), c.expected);
    // Separates a taken claim from "none" and from the error texts, which start with other words.
    if (outcome.rfind("attempt", 0) == 0) {
      const auto stored = json::decode_text<pull_sync::Attempt>(meta_of(kAttemptKey7)).value();
      EXPECT_EQ(stored.scope, ctx);
      // The owner must be there before it is dereferenced below. The seeded records had none, or
      // an invalid one, so this value was written by the claim; 36 is the length of a UUID in its
      // dashed form.
      ASSERT_TRUE(stored.owner.has_value());
      EXPECT_EQ(stored.owner->size(), 36u);
    } else {
      EXPECT_EQ(meta_of(kAttemptKey7), before) << "a claim that is not taken writes nothing";
    }
  }
}

TEST_F(PullMarkersTest, RepeatedClaimsWaitLongerAndTheResetStartsAgain) {
  const std::string ctx = context();
  // The base is chosen by the attempts already stored: 1 gives 120 seconds, 2 gives 600, 3 gives
  // 1800, and from 4 on it stays at 3600, as the row with 40 shows.
  const struct {
    std::int64_t stored_attempts;
    std::int64_t base;
  } steps[] = {{1, 120}, {2, 600}, {3, 1800}, {4, 3600}, {40, 3600}};
  for (const auto& s : steps) {
    // An until equal to now opens the claim without force, which matters because forcing would
    // restart the count at 1 and hide the growing wait.
    meta(kAttemptKey7, attempt_text(ctx, s.stored_attempts, kClaimNow));
    const std::string outcome = claim(kClaimNow, false);
    // The wait is the last word of the outcome, so the number is parsed from behind the final
    // space.
    const auto wait = std::stoll(outcome.substr(outcome.rfind(' ') + 1));
    EXPECT_EQ(outcome.rfind("attempt " + std::to_string(s.stored_attempts + 1) + " ", 0), 0u) << outcome;
    EXPECT_GE(wait, s.base);
    // Up to a fifth may be added to the base: 120 allows 120 to 144 seconds, and 3600 allows up to
    // 4320.
    EXPECT_LE(wait, s.base + s.base * 20 / 100);
  }
  // Force skips the wait but not the check of the clock: a negative time is still refused.
  EXPECT_EQ(claim(-1, true), "Reloj de reintento inválido.");

  // This record carries the same context as company 7's, so nothing but the company number in its
  // key keeps it out of the reset.
  meta("product_window_attempt:8", attempt_text(ctx, 3, kClaimNow + 5000));
  {
    auto guard = database().lock();
    ASSERT_TRUE(pull_sync::clear_pull_attempt(guard.conn(), session_in(guard.conn())).ok());
  }
  EXPECT_EQ(meta_of(kAttemptKey7), "<none>");
  EXPECT_NE(meta_of("product_window_attempt:8"), "<none>") << "another company's attempt stays";
  EXPECT_EQ(claim(kClaimNow, false), "attempt 1 wait 120");
}

TEST_F(PullMarkersTest, AFailedCallPushesOnlyItsOwnClaimBack) {
  // Fills last_claim, which the schedule lambda captures by reference; without a successful claim
  // first it would pass on an empty one.
  ASSERT_EQ(claim(kClaimNow, false), "attempt 1 wait 120");
  const auto schedule = [&](std::int64_t now) {
    auto guard = database().lock();
    const auto done = pull_delta::schedule_product_retry_clock(last_claim, guard.conn(), session_in(guard.conn()), now);
    return done.ok() ? std::string("ok") : done.error().message;
  };
  ASSERT_EQ(schedule(kClaimNow + 10), "ok");
  auto stored = json::decode_text<pull_sync::Attempt>(meta_of(kAttemptKey7)).value();
  // Scheduling after a failure moves until and leaves the count alone, so a failed call is not
  // counted twice.
  EXPECT_EQ(stored.attempts, 1);
  // The new wait runs from the failure and replaces the claim's own until of kClaimNow + 120.
  // Called at +10 with 30 to 36 seconds, it ends between +40 and +46.
  EXPECT_GE(stored.until, kClaimNow + 10 + 30);
  EXPECT_LE(stored.until, kClaimNow + 10 + 36);
  EXPECT_EQ(schedule(-1), "Reloj de reintento inválido.");

  // Another process claimed since: its record is not ours to move.
  meta(kAttemptKey7, attempt_text(context(), 4, kClaimNow));
  // The replacing record has the same context as ours but another count and no owner, so a
  // matching scope alone does not make a record ours.
  const std::string theirs = meta_of(kAttemptKey7);
  EXPECT_EQ(schedule(kClaimNow + 20), "La reserva de pull fue reemplazada; no se altera el trabajo vigente.");
  EXPECT_EQ(meta_of(kAttemptKey7), theirs);
}

TEST_F(PullMarkersTest, EveryChangedStockRowRaisesTheCounterInItsOwnTransaction) {
  const auto revision = [&] {
    auto guard = database().lock();
    return pull_sync::read_channel_stock_revision(guard.conn()).value();
  };
  // This reading has to come before the first insert, since the totals below count from it.
  ASSERT_EQ(revision(), 0) << "changes before the first reading are not counted";
  run_sql("INSERT INTO product_warehouses_local (product_id, warehouse_id, empresa_id, qte, updated_at) VALUES "
          "(1, 1, 7, 2, 'x'), (1, 2, 7, 3, 'x'), (2, 1, 7, 4, 'x')");
  // One statement that inserted three rows adds 3: the counter goes by rows, not by statements.
  EXPECT_EQ(revision(), 3);
  run_sql("UPDATE product_warehouses_local SET qte = qte");
  EXPECT_EQ(revision(), 6) << "an update writing the same values still counts";
  EXPECT_EQ(revision(), 6);
  run_sql("DELETE FROM product_warehouses_local WHERE product_id = 2");
  EXPECT_EQ(revision(), 7);
  {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    ASSERT_TRUE(tx.ok());
    // Runs on the guard's own connection so that the delete is part of the open transaction. It
    // removes the two remaining rows, which would have brought the counter to 9 had it been
    // committed.
    exec(guard.conn(), "DELETE FROM product_warehouses_local");
    ASSERT_TRUE(tx->rollback().ok());
  }
  EXPECT_EQ(revision(), 7) << "a rolled-back page leaves the counter as it was";
  meta("channel_stock_revision", "sin dígitos");
  // A stored value that is not a number reads as 0 and not as an error, and the next changed row
  // counts on from there to 1.
  EXPECT_EQ(revision(), 0);
  run_sql("DELETE FROM product_warehouses_local WHERE warehouse_id = 2");
  EXPECT_EQ(meta_of("channel_stock_revision"), "1");
}

TEST_F(PullMarkersTest, TheScopeKeyIsTheCompanyAndTheDigestOfTheExactAddress) {
  std::string base;
  {
    auto guard = database().lock();
    base = cloud::resolve_cloud_base_url(guard.conn()).value();
  }
  const auto scratch = home() / "scope-base.txt";
  {
    // Written in binary and without a newline, because one extra byte would give a different
    // digest.
    std::ofstream out(scratch, std::ios::binary);
    out << base;
  }
  // The digest is computed by Python's hashlib, so the expected key does not come from the hashing
  // code that the scope key itself uses.
  const std::string digest = command_output(
      "/usr/bin/python3 -c 'import hashlib,sys; sys.stdout.write(hashlib.sha256(open(sys.argv[1],\"rb\").read())"
      ".hexdigest())' '" + scratch.string() + "'");
  // Held to the end of the test, which is why the later changes go through exec on this connection
  // and not through run_sql.
  auto guard = database().lock();
  EXPECT_EQ(pull_sync::product_pull_scope_key(guard.conn()).value(), "pricing_mode_contract_2:7:" + digest);

  // A session that cannot be read is not a missing one.
  const testing::FailingStatement failing(guard.conn(), "SELECT empresa_id FROM auth_session");
  const auto unread = pull_sync::product_pull_scope_key(guard.conn());
  ASSERT_FALSE(unread.ok());
  EXPECT_TRUE(unread.error().message.starts_with("Error leyendo la empresa de la sesión: ")) << unread.error().message;
  exec(guard.conn(), "DELETE FROM auth_session WHERE id = 1");
  EXPECT_EQ(pull_sync::product_pull_scope_key(guard.conn()).error().message,
            "La sesión de sincronización no está disponible.");
}

TEST_F(PullMarkersTest, ANewScopeRestartsTheProductDownloadOnce) {
  const auto ensure = [&] {
    auto guard = database().lock();
    const auto done = pull_sync::ensure_product_pull_scope(guard.conn());
    return done.ok() ? std::string("ok") : done.error().message;
  };
  const auto incomplete = [&] {
    auto guard = database().lock();
    return pull_sync::product_scope_incomplete(guard.conn()).value();
  };
  const auto scope_key = [&] {
    auto guard = database().lock();
    return pull_sync::product_pull_scope_key(guard.conn()).value();
  };
  // Joins cursor, done flag, evidence and marker. The marker is looked up under the key of the
  // current address, so after an address change it shows the new scope's marker.
  const auto progress = [&] {
    return meta_of("last_product_sync_id") + "|" + meta_of("initial_products_done") + "|" +
           meta_of(std::string(sync_run::kCatalogEvidenceKey)) + "|" + meta_of(scope_key());
  };
  meta("cloud_base_url", "https://nube.example/desktop-sync/v1");
  meta("last_product_sync_id", "55");
  meta("initial_products_done", "1");
  meta(std::string(sync_run::kCatalogEvidenceKey), "{}");
  ASSERT_EQ(ensure(), "ok");
  EXPECT_EQ(progress(), "0|0|<none>|pending");
  EXPECT_TRUE(incomplete());
  // Kept so that the old marker can still be read once the address, and with it the current key,
  // has changed.
  const std::string first_key = scope_key();
  meta(first_key, "complete");
  meta("last_product_sync_id", "80");
  meta("initial_products_done", "1");
  ASSERT_EQ(ensure(), "ok");
  EXPECT_EQ(progress(), "80|1|<none>|complete") << "a known scope keeps its download";
  EXPECT_FALSE(incomplete());

  meta("cloud_base_url", "https://nube.example/desktop-sync/v1/");
  // A trailing slash is enough for a new key: the address is hashed as it is written, not in a
  // normalised form.
  ASSERT_NE(scope_key(), first_key);
  ASSERT_EQ(ensure(), "ok");
  EXPECT_EQ(progress(), "0|0|<none>|pending");
  EXPECT_EQ(meta_of(first_key), "complete") << "the old scope's marker stays";

  // The marker must be exactly "complete"; a trailing blank or other letter case counts as
  // unfinished, so the download is not taken for done.
  for (const char* marker : {"complete ", "COMPLETE", "pending"}) {
    meta(scope_key(), marker);
    EXPECT_TRUE(incomplete()) << marker;
  }
  run_sql("DELETE FROM auth_session");
  EXPECT_EQ(ensure(), "La sesión de sincronización no está disponible.");
}

TEST_F(PullMarkersTest, TheStartCursorFollowsEvidenceThenTheComboRepullThenTheFirstPull) {
  using Opt = std::optional<std::string>;
  // An evidence cursor wins over a pending repull. The repull flag counts as set when it is
  // exactly "1", so "1 " falls through to the stored cursor, and an empty result stands for a full
  // snapshot.
  const struct {
    const char* name;
    Opt evidence;
    std::optional<std::string> repull;
    bool first_pull_done;
    Opt expected;
  } cases[] = {
      {"evidence over the repull", Opt("anchor"), "1", true, Opt("anchor")},
      {"combo repull asks a full snapshot", Opt(), "1", true, Opt()},
      {"repull of another value", Opt(), "1 ", true, Opt("stored")},
      {"first pull not done", Opt(), std::nullopt, false, Opt()},
      {"stored cursor", Opt(), std::nullopt, true, Opt("stored")},
  };
  for (const auto& c : cases) {
    // Cases without a repull value need the row gone, or the flag of an earlier case would decide
    // them.
    run_sql("DELETE FROM app_meta WHERE key='combo_groups_repull_pending'");
    if (c.repull) meta("combo_groups_repull_pending", *c.repull);
    auto guard = database().lock();
    EXPECT_EQ(pull_sync::select_pull_since(guard.conn(), c.evidence, Opt("stored"), c.first_pull_done).value(),
              c.expected)
        << c.name;
  }
}

TEST_F(PullMarkersTest, TheResultRowsBelongToTheContextTheyWereWrittenIn) {
  // An older warning is put in place to show that a result saved without one overwrites it with an
  // empty text and does not leave it standing.
  meta("last_pull_warning", "antes");
  {
    auto guard = database().lock();
    ASSERT_TRUE(pull_sync::save_pull_result(guard.conn(), 12, std::nullopt).ok());
  }
  std::string key;
  {
    auto guard = database().lock();
    key = cloud::current_sync_context_key(guard.conn()).value();
  }
  EXPECT_EQ(meta_of("last_pull_products"), "12");
  EXPECT_EQ(meta_of("last_pull_warning"), "");
  EXPECT_EQ(meta_of("last_pull_scope"), key);
  EXPECT_NE(meta_of("last_pull_finished_at"), "<none>");
}

}  // namespace
}  // namespace mq::testing
