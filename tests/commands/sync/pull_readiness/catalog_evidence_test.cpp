// The catalogue evidence on the migrated schema: when a walk starts, how the
// product pages, the delta window and the reconciliation move it, when it
// counts as current, and that an invalid stored text is never overwritten.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "cloud/sync_session.hpp"
#include "commands/sync/pull_readiness/operations.hpp"
#include "commands/sync/pull_sync/pulled_section_fixture.hpp"
#include "core/db/query.hpp"
#include "sync_run/evidence.hpp"

namespace mq::testing {
namespace {

// SetUp stores this as the shop's device id and record() writes it into the evidence; evidence
// counts only while the two agree.
constexpr const char* kEvidenceDevice = "5f0c8a52-3f61-4c3b-9d0e-0a1b2c3d4e5f";
// The instant the walk is anchored to. Cases place windows a second to either side of it, or write
// the same instant with another offset.
constexpr const char* kEvidenceAnchor = "2026-01-05T15:00:00+00:00";
constexpr const char* kEvidenceNow = "2026-01-06T00:00:00+00:00";

// The evidence is a single JSON text in app_meta, and the tests follow it through its life: save()
// starts or resumes a walk, advance() moves it page by page, a delta window confirms the catch-up,
// and a reconciliation completes it. Helpers return plain text, either a result or an error
// message, so tables of cases can compare outcomes directly.
class CatalogEvidenceTest : public PulledSectionFixture {
 protected:
  void SetUp() override {
    PulledSectionFixture::SetUp();
    meta("device_id", kEvidenceDevice);
  }
  // Reads the raw text instead of parsing it, so invalid evidence stays visible and a change of a
  // single character is noticed.
  std::string stored() {
    const auto found = dump("SELECT value FROM app_meta WHERE key='sync_v2_catalog_evidence_v1'");
    return found.empty() ? "<none>" : found.front();
  }
  // A finished delta window ending at `until`, with the pull cursor it left.
  void terminal_window(const std::string& until, const std::string& cursor) {
    // The mark carries this session's context, without which the window would not count for a
    // walk. The window's end and the pull cursor are written separately so that a case can make
    // them disagree.
    meta("product_window_v2_terminal", R"({"context":")" + context() + R"(","until":")" + until + R"("})");
    meta("last_pull_cursor", cursor);
  }
  // Builds evidence at after_id 400 for the current context and device, so a test can enter at a
  // later stage without walking pages. The two dates are passed through unchecked, which also
  // allows combinations the reader must reject.
  sync_run::Evidence record(bool baseline_done, std::optional<std::string> caught_up_at = std::nullopt,
                            std::optional<std::string> reconciled_at = std::nullopt) {
    return sync_run::Evidence{1,   context(),     kEvidenceDevice, "0b7f3c1e-2d4a-4e5f-8a9b-1c2d3e4f5a6b",
                              kEvidenceAnchor, 400, baseline_done, std::move(caught_up_at),
                              std::move(reconciled_at)};
  }
  void store(const sync_run::Evidence& e) { meta("sync_v2_catalog_evidence_v1", sync_run::evidence_text(e)); }

  // "none", the error text, or the text the walk carries.
  std::string save(std::int64_t cursor) {
    const auto s = session();
    auto guard = database().lock();
    const auto saved = pull_readiness::save_catalog_evidence(guard.conn(), s, cursor, kEvidenceNow);
    if (!saved.ok()) return saved.error().message;
    return saved.value() ? *saved.value() : "none";
  }
  // "ok" or the text of a step run the way its callers run it: inside their
  // transaction, rolled back when it fails.
  template <class Step>
  std::string in_transaction(Step step) {
    auto guard = database().lock();
    // The steps need an open transaction. Returning before the commit destroys tx, and that is
    // what rolls a failed step back.
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    const Result<void> done = step(guard.conn());
    if (!done.ok()) return done.error().message;
    return tx->commit("Error guardando la prueba").ok() ? "ok" : "commit failed";
  }
  // The first argument is the exact evidence text the page was requested under, not a parsed
  // value; it has to match what is stored when the page is confirmed.
  std::string advance(const std::string& expected, std::int64_t last_id, bool has_more, const json::Json& page) {
    const auto s = session();
    return in_transaction([&](db::Conn& c) {
      return pull_readiness::advance_catalog_evidence(c, s, expected, last_id, has_more, kEvidenceNow, page);
    });
  }
  static json::Json page_of(json::Json products) { return json::Json{{"products", std::move(products)}}; }
  // The quantity is the text "3" on purpose: numeric text passes the projection check, while the
  // text "x" used as a price further down does not.
  static json::Json good_product(std::int64_t id) {
    return json::Json{{"id", id},
                      {"Unit_price", 2.5},
                      {"prices", json::Json::array()},
                      {"warehouses", json::Json::array({json::Json{{"warehouse_id", 1}, {"qte", "3"}}})}};
  }
};

TEST_F(CatalogEvidenceTest, AWalkStartsOnlyAtZeroRightAfterAWindowEndingAtThePullCursor) {
  // Instants are compared, not texts: 10:00 at -05:00 is 15:00 UTC, the same as the cursor. A
  // missing or mismatched window quietly gives no walk, whereas a cursor that cannot be read as a
  // date is an error.
  const struct {
    const char* name;
    std::optional<std::string> until;  // none: no terminal mark
    std::string cursor_text;
    std::int64_t cursor;
    std::string expected;  // "walk", "none" or the error
  } cases[] = {
      {"the same instant in another offset", "2026-01-05T10:00:00-05:00", kEvidenceAnchor, 0, "walk"},
      {"the same text", kEvidenceAnchor, kEvidenceAnchor, 0, "walk"},
      {"a cursor beyond zero", kEvidenceAnchor, kEvidenceAnchor, 1, "none"},
      {"no finished window", std::nullopt, kEvidenceAnchor, 0, "none"},
      {"a window ending a second later", "2026-01-05T15:00:01+00:00", kEvidenceAnchor, 0, "none"},
      {"an unreadable pull cursor", kEvidenceAnchor, "ayer", 0, "Fecha de evidencia de catálogo inválida."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A walk left by one case would be resumed or would clash in the next, and a leftover window
    // mark would spoil the case that has none.
    run_sql("DELETE FROM app_meta WHERE key IN ('sync_v2_catalog_evidence_v1','product_window_v2_terminal')");
    meta("last_pull_cursor", c.cursor_text);
    if (c.until) terminal_window(*c.until, c.cursor_text);
    const std::string outcome = save(c.cursor);
    if (c.expected != "walk") {
      EXPECT_EQ(outcome, c.expected);
      EXPECT_EQ(stored(), "<none>");
      continue;
    }
    // The returned text must be the stored one to the letter, because pages are later checked
    // against it.
    ASSERT_EQ(outcome, stored());
    const auto walk = sync_run::read_evidence_text(outcome).value();
    EXPECT_EQ(walk.anchor, c.cursor_text) << "the anchor is the pull cursor's text unchanged";
    EXPECT_EQ(walk.context, context());
    EXPECT_EQ(walk.device, kEvidenceDevice);
    EXPECT_EQ(walk.after_id, 0);
    EXPECT_FALSE(walk.baseline_done);
    // The length of a UUID written with hyphens.
    EXPECT_EQ(walk.generation.size(), 36u);
  }

  // Another context's window, or a blank device, starts nothing.
  run_sql("DELETE FROM app_meta WHERE key='sync_v2_catalog_evidence_v1'");
  meta("last_pull_cursor", kEvidenceAnchor);
  // The context has a valid length but belongs to someone else, while the window's end matches the
  // cursor; the context alone prevents the walk.
  meta("product_window_v2_terminal", R"({"context":")" + std::string(64, 'a') + R"(","until":")" +
                                         kEvidenceAnchor + R"("})");
  EXPECT_EQ(save(0), "none");
  terminal_window(kEvidenceAnchor, kEvidenceAnchor);
  // The window is valid again at this point, so the blank device id is the only obstacle left.
  meta("device_id", "  ");
  EXPECT_EQ(save(0), "none");
  EXPECT_EQ(stored(), "<none>");
}

TEST_F(CatalogEvidenceTest, PagesMoveTheWalkOnlyInsideTheirTransactionAndAgainstTheTextTheyCarry) {
  terminal_window(kEvidenceAnchor, kEvidenceAnchor);
  const std::string first = save(0);
  ASSERT_EQ(first, stored());
  const json::Json page = page_of(json::Json::array({good_product(10), good_product(20)}));

  {
    // Holds the lock but opens no transaction. The step refuses this, since evidence committed
    // apart from its products could claim a page that was never stored.
    const auto s = session();
    auto guard = database().lock();
    const auto outside =
        pull_readiness::advance_catalog_evidence(guard.conn(), s, first, 20, true, kEvidenceNow, page);
    EXPECT_EQ(outside.error().message, "La evidencia se confirma junto con los datos.");
  }
  json::Json broken = good_product(30);
  broken["Unit_price"] = "x";
  // A trailing space leaves the JSON equal but the text different, and that is enough to refuse.
  // In the second case product 10 is sound, yet one bad product rejects the whole page. After each
  // refusal the walk still stands at its first text.
  const struct {
    const char* name;
    std::string expected_text;
    std::int64_t last_id;
    json::Json page;
    std::string outcome;
  } refusals[] = {
      {"another text", first + " ", 20, page, "Cambió la evidencia durante la descarga de catálogo."},
      {"one product the check refuses", first, 30,
       page_of(json::Json::array({good_product(10), broken})),
       "La proyección de precios y existencias completos es inválida."},
      {"no product list", first, 20, json::Json{{"products", nullptr}}, "Proyección de catálogo ausente."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(advance(r.expected_text, r.last_id, true, r.page), r.outcome);
    EXPECT_EQ(stored(), first);
  }

  ASSERT_EQ(advance(first, 20, true, page), "ok");
  const std::string second = stored();
  EXPECT_EQ(sync_run::read_evidence_text(second).value().after_id, 20);
  // Confirming a page rewrites the evidence, so the text held from before it is spent and the same
  // page cannot be confirmed twice.
  EXPECT_EQ(advance(first, 40, true, page), "Cambió la evidencia durante la descarga de catálogo.")
      << "the text of the page before no longer matches";
  EXPECT_EQ(advance(second, 19, true, page), "Cambió la evidencia durante la descarga de catálogo.")
      << "a last id below the walk's";

  // The walk stands at 20. Resuming from 21 would leave a gap the evidence could not account for,
  // so it is refused and the stored text is kept.
  EXPECT_EQ(save(21), "El recorrido de catálogo no coincide con su evidencia; se conserva el avance.");
  EXPECT_EQ(stored(), second);
  // Resuming at the exact position succeeds, and the next page must carry the text this call
  // returns.
  const std::string resumed = save(20);
  ASSERT_EQ(resumed, stored());
  // A page with no more products behind it finishes the baseline; after that, neither a save nor
  // another page can move the walk.
  ASSERT_EQ(advance(resumed, 50, false, page), "ok");
  const auto done = sync_run::read_evidence_text(stored()).value();
  EXPECT_TRUE(done.baseline_done);
  EXPECT_EQ(done.after_id, 50);
  EXPECT_EQ(save(50), "none") << "a finished baseline is not tracked";
  EXPECT_EQ(advance(stored(), 60, false, page), "Cambió la evidencia durante la descarga de catálogo.");

  // Only an unfinished walk is dropped when the pull restarts from zero.
  const std::string finished = stored();
  EXPECT_EQ(in_transaction([](db::Conn& c) { return pull_readiness::drop_unfinished_catalog_evidence(c); }), "ok");
  EXPECT_EQ(stored(), finished);
  // Replaces the finished evidence with an unfinished one, the only difference the drop looks at
  // here.
  store(record(false));
  EXPECT_EQ(in_transaction([](db::Conn& c) { return pull_readiness::drop_unfinished_catalog_evidence(c); }), "ok");
  EXPECT_EQ(stored(), "<none>");
}

TEST_F(CatalogEvidenceTest, TheCatchUpNeedsAWindowCoveringTheAnchor) {
  // The window has to start at or before the anchor and end strictly after it; no start counts as
  // reaching back far enough. The last case ends at 10:00 with offset -05:00, which is the anchor
  // itself, so nothing after the anchor was covered.
  const struct {
    const char* name;
    std::optional<std::string> from;
    std::string until;
    bool caught_up;
  } cases[] = {
      {"no start, ending after the anchor", std::nullopt, "2026-01-05T15:00:01+00:00", true},
      {"starting a second before", "2026-01-05T14:59:59+00:00", "2026-01-05T16:00:00+00:00", true},
      {"starting at the anchor", kEvidenceAnchor, "2026-01-05T16:00:00+00:00", true},
      {"starting a second after", "2026-01-05T15:00:01+00:00", "2026-01-05T16:00:00+00:00", false},
      {"ending at the anchor", std::nullopt, "2026-01-05T10:00:00-05:00", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(record(true));
    const auto s = session();
    // A window that does not cover the anchor is no failure: the step still answers ok and simply
    // leaves the catch-up date empty.
    ASSERT_EQ(in_transaction([&](db::Conn& conn) {
                return pull_readiness::confirm_catalog_catch_up(conn, s, c.from, c.until, kEvidenceNow);
              }),
              "ok");
    const auto after = sync_run::read_evidence_text(stored()).value();
    EXPECT_EQ(after.caught_up_at, c.caught_up ? std::optional<std::string>(kEvidenceNow) : std::nullopt);
    auto guard = database().lock();
    // Despite its name, the call yields the anchor's text while the catch-up is missing, and
    // nothing once it is recorded.
    EXPECT_EQ(pull_readiness::read_catalog_evidence_device(guard.conn(), s).value(),
              c.caught_up ? std::nullopt : std::optional<std::string>(kEvidenceAnchor));
    // Reconciliation falls due only with the catch-up, so the two flip together.
    EXPECT_EQ(pull_readiness::catalog_reconcile_pending(guard.conn(), s).value(), c.caught_up);
  }

  // An unfinished walk is never caught up; a caught-up one only once.
  const auto s = session();
  // This window is open at the start and ends weeks after the anchor, so it would cover any of the
  // records below. Whatever stays unchanged does so because of the record's own state.
  const auto confirm = [&](db::Conn& conn) {
    return pull_readiness::confirm_catalog_catch_up(conn, s, std::nullopt, "2026-02-01T00:00:00+00:00",
                                                    "2026-02-01T00:00:00+00:00");
  };
  store(record(false));
  const std::string walking = stored();
  EXPECT_EQ(in_transaction(confirm), "ok");
  EXPECT_EQ(stored(), walking);
  // The first catch-up date must survive a later window, because reconciliations are measured
  // against it.
  store(record(true, "2026-01-05T20:00:00+00:00"));
  const std::string caught = stored();
  EXPECT_EQ(in_transaction(confirm), "ok");
  EXPECT_EQ(stored(), caught);
  store(record(true));
  EXPECT_EQ(in_transaction([&](db::Conn& conn) {
              return pull_readiness::confirm_catalog_catch_up(conn, s, std::nullopt, "luego", kEvidenceNow);
            }),
            "Fecha de evidencia de catálogo inválida.");
}

TEST_F(CatalogEvidenceTest, AReconciliationCountsFromTheCatchUpAndKeepsTheEvidenceCurrentForADay) {
  const std::string caught = "2026-01-05T20:00:00+00:00";
  // A run that began even a second before the catch-up may have missed what the catch-up brought,
  // so it does not count; one starting at the same instant does. The foreign context uses that
  // accepted start time, leaving the context as the only reason to ignore it.
  const struct {
    const char* name;
    std::string context;
    std::string run_start;
    bool reconciled;
  } runs[] = {
      {"started a second before the catch-up", "", "2026-01-05T19:59:59+00:00", false},
      {"started at the catch-up", "", caught, true},
      {"another context", std::string(64, 'b'), caught, false},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.name);
    store(record(true, caught));
    const std::string ctx = r.context.empty() ? context() : r.context;
    ASSERT_EQ(in_transaction([&](db::Conn& c) {
                return pull_readiness::confirm_catalog_reconciliation(c, ctx, r.run_start, kEvidenceNow);
              }),
              "ok");
    // The recorded date is the moment of confirmation, not the start of the run.
    EXPECT_EQ(sync_run::read_evidence_text(stored()).value().reconciled_at,
              r.reconciled ? std::optional<std::string>(kEvidenceNow) : std::nullopt);
  }

  store(record(true, caught, "2026-01-06T00:00:00+00:00"));
  // Counted from the reconciliation at midnight, evidence is current from that instant up to, but
  // not including, 24 hours later. A clock reading from before the reconciliation is not current
  // either.
  const struct {
    const char* now;
    bool current;
  } ages[] = {
      {"2026-01-06T00:00:00+00:00", true},
      {"2026-01-06T23:59:59+00:00", true},
      {"2026-01-07T00:00:00+00:00", false},
      {"2026-01-05T23:59:59+00:00", false},
  };
  for (const auto& a : ages) {
    SCOPED_TRACE(a.now);
    auto guard = database().lock();
    EXPECT_EQ(pull_readiness::catalog_evidence_current(guard.conn(), a.now).value(), a.current);
    const auto proof = pull_readiness::attestation_evidence(guard.conn(), a.now).value();
    // A proof exists exactly when the evidence is current, so the two calls may not drift apart.
    ASSERT_EQ(proof.has_value(), a.current);
    if (!proof) continue;
    EXPECT_EQ(proof->generation, "0b7f3c1e-2d4a-4e5f-8a9b-1c2d3e4f5a6b");
    // Compared as serialized text, so key order and date format are part of what is fixed: the
    // stored +00:00 dates come out in UTC with six decimals and a Z.
    EXPECT_EQ(json::write_value(proof->proof),
              R"({"anchor":"2026-01-05T15:00:00.000000Z","caught_up_at":"2026-01-05T20:00:00.000000Z",)"
              R"("reconciled_at":"2026-01-06T00:00:00.000000Z","v":1})");
  }
  {
    auto guard = database().lock();
    EXPECT_EQ(pull_readiness::catalog_evidence_current(guard.conn(), "hoy").error().message,
              "Fecha de evidencia de catálogo inválida.");
  }
  // Another device id makes the evidence read as none.
  meta("device_id", "9a8b7c6d-0000-4000-8000-000000000001");
  // One hour after the reconciliation the evidence would still be current, so the changed device
  // id alone explains the refusal.
  auto guard = database().lock();
  EXPECT_FALSE(pull_readiness::catalog_evidence_current(guard.conn(), "2026-01-06T01:00:00+00:00").value());
}

TEST_F(CatalogEvidenceTest, AnEvidenceDateIsNormalizedToMicrosecondsInUtc) {
  // Extra decimals are cut, not rounded: .1234567 becomes .123456, where rounding would give
  // .123457. The offset is subtracted, so 14:03 at +01:30 becomes 12:33, and a space may stand in
  // for the T.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"2026-01-05T10:03:00-05:00", "2026-01-05T15:03:00.000000Z"},
      {"2026-01-05T14:03:00.1234567Z", "2026-01-05T14:03:00.123456Z"},
      {"2026-01-05 14:03:00.5+01:30", "2026-01-05T12:33:00.500000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(pull_readiness::normalize_evidence_date(c.in).value(), c.out) << c.in;
  EXPECT_EQ(pull_readiness::normalize_evidence_date("2026-01-05").error().message,
            "Fecha de evidencia de catálogo inválida.");
}

TEST_F(CatalogEvidenceTest, InvalidStoredEvidenceReadsAsNoneAndIsNeverOverwritten) {
  // With this window in place a save at zero would start a walk, so getting none below is due to
  // the invalid text.
  terminal_window(kEvidenceAnchor, kEvidenceAnchor);
  const std::string good = sync_run::evidence_text(record(false));
  // Each text breaks one rule: an unknown key, a context one character short of 64, a catch-up on
  // an unfinished baseline, a reconciliation one second before the catch-up, and a generation that
  // is not a UUID.
  const std::string invalid[] = {
      good.substr(0, good.size() - 1) + R"(,"extra":1})",
      sync_run::evidence_text(sync_run::Evidence{1, std::string(63, 'a'), kEvidenceDevice, "0b7f3c1e-2d4a-4e5f-8a9b-1c2d3e4f5a6b",
                                                 kEvidenceAnchor, 0, false, std::nullopt, std::nullopt}),
      sync_run::evidence_text(record(false, kEvidenceNow)),
      sync_run::evidence_text(record(true, "2026-01-06T00:00:00+00:00", "2026-01-05T23:59:59+00:00")),
      sync_run::evidence_text(sync_run::Evidence{1, context(), kEvidenceDevice, "not-a-uuid", kEvidenceAnchor, 0,
                                                 false, std::nullopt, std::nullopt}),
  };
  for (const auto& text : invalid) {
    SCOPED_TRACE(text);
    meta("sync_v2_catalog_evidence_v1", text);
    EXPECT_EQ(save(0), "none") << "it blocks a new walk";
    // Dropping succeeds without deleting anything: a text that cannot be read is not known to be
    // an unfinished walk.
    EXPECT_EQ(in_transaction([](db::Conn& c) { return pull_readiness::drop_unfinished_catalog_evidence(c); }), "ok");
    {
      auto guard = database().lock();
      // The reader reports no evidence and no error, so callers treat an invalid text like an
      // absent one, except that it still holds its place in storage.
      EXPECT_FALSE(pull_readiness::read_catalog_evidence(guard.conn()).value().has_value());
      EXPECT_FALSE(pull_readiness::catalog_evidence_current(guard.conn(), kEvidenceNow).value());
    }
    EXPECT_EQ(stored(), text);
  }
}

}  // namespace
}  // namespace mq::testing
