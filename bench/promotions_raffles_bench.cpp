// The sale screen's active promotions (1,000 served of 2,000, ten targets
// each) and a searched page of a raffle's 100,000 tickets, each against the
// same rows read on plain SQLite.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "bench_database.hpp"
#include "commands/catalog/promotions/operations.hpp"
#include "commands/selling/raffles/operations.hpp"

namespace {

using mq::bench::BenchDatabase;
using mq::bench::must;
using mq::bench::RawStatements;

// Promotion i is active when i is odd, so 1,000 of the 2,000 qualify, and i % 5 spreads them over
// priorities 0 to 4. Targets use integer division: rows 1 to 10 go to p1, 11 to 20 to p2, up to
// p2000, ten each. Every third target is a category: p1 gets rows 3, 6 and 9 as categories and the
// other seven as products. The session row and every promotion share company 1, so no row is lost
// to a company filter.
constexpr const char* kPromotionsSeed =
    "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) VALUES (1, 1, 1, 't', 't', 'Ana', 'a@x');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
    "INSERT INTO promotions_local (local_id, empresa_id, name, kind, scope, percent, priority, is_active, "
    "created_at, updated_at) SELECT 'p' || i, 1, 'Promo ' || i, 'percent', 'product', 10, i % 5, i % 2, 'x', 'x' "
    "FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
    "INSERT INTO promotion_targets_local (promotion_local_id, target_type, target_id) "
    "SELECT 'p' || ((i - 1) / 10 + 1), CASE i % 3 WHEN 0 THEN 'category' ELSE 'product' END, i FROM n;";

// The static local is built on the first call and then reused, so the benchmark and its baseline
// read one file and the library's repeated calls to a benchmark function do not seed again. Both
// callers only read; a benchmark that wrote here would change what the other measures.
BenchDatabase& promotions_database() {
  static BenchDatabase shared("promotions", kPromotionsSeed);
  return shared;
}

void BM_ListActivePromotions1k(benchmark::State& state) {
  auto& db = promotions_database();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto served = mq::promotions::list_active_promotions(ctx, *db.database);
    // The conditions run left to right: the result is read only after ok(), and front() only once
    // the size is known to be 1,000. The split between products and categories varies from one
    // promotion to the next, so the check adds the two lists and expects ten. The message is built
    // at every iteration, whether or not the check fails, and so is part of the time.
    must(served.ok() && served->size() == 1000 && served->front().product_ids.size() + served->front().category_ids.size() == 10,
         "list_active_promotions", served.ok() ? std::to_string(served->size()) : served.error().message);
    benchmark::DoNotOptimize(served);
  }
}
BENCHMARK(BM_ListActivePromotions1k)->Unit(benchmark::kMillisecond);

void BM_ListActivePromotions1kBaseline(benchmark::State& state) {
  auto& db = promotions_database();
  // The constructor sits before the loop and is not timed. The two statements read 1,000
  // promotions and their 10,000 targets; the join repeats the active and not-deleted conditions so
  // that targets of the inactive half stay out.
  RawStatements raw(db.file(),
                    {"SELECT local_id, name, kind, scope, percent, buy_qty, pay_qty, fixed_price, min_qty, min_amount, "
                     "weekdays, time_from, time_to, priority FROM promotions_local WHERE empresa_id = 1 AND "
                     "deleted_at IS NULL AND is_active = 1 ORDER BY priority DESC, name",
                     "SELECT t.promotion_local_id, t.target_type, t.target_id FROM promotion_targets_local t JOIN "
                     "promotions_local p ON p.local_id = t.promotion_local_id WHERE p.empresa_id = 1 AND "
                     "p.deleted_at IS NULL AND p.is_active = 1 ORDER BY t.id"});
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(BM_ListActivePromotions1kBaseline)->Unit(benchmark::kMillisecond);

// A quarter of the tickets in the name searched.
const int kRaffleTickets = mq::bench::sized(100'000, 2'000);

// Ticket i is Ana's when i % 4 is 0: 25,000 of 100,000, or 500 of 2,000, so the smaller count
// still fills a page of 200. Nothing else can match "ana": the other clients are "Luis" and a
// number, and the codes start with NAV. Sales are i / 3 in integers, so tickets 3, 4 and 5 share
// s1. The only placeholder for fmt is the empty pair of braces; %06d belongs to SQLite's printf.
std::string tickets_seed() {
  return fmt::format(
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) VALUES (1, 1, 1, 't', 't', 'Ana', 'a@x');"
      "INSERT INTO raffles_local (local_id, empresa_id, name, award_mode, amount_per_ticket, created_at, updated_at) "
      "VALUES ('r', 1, 'Rifa', 'per_amount', 10, 'x', 'x');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
      "INSERT INTO raffle_tickets_local (local_id, empresa_id, raffle_local_id, ticket_number, ticket_code, "
      "sale_local_id, client_name, issued_at) SELECT 't' || i, 1, 'r', i, printf('NAV-%06d', i), 's' || (i / 3), "
      "CASE i % 4 WHEN 0 THEN 'Ana Pérez' ELSE 'Luis ' || i END, 'x' FROM n;",
      kRaffleTickets);
}

BenchDatabase& tickets_database() {
  static BenchDatabase shared("raffle-tickets", tickets_seed());
  return shared;
}

void BM_SearchRaffleTickets100k(benchmark::State& state) {
  auto& db = tickets_database();
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    // The search is in lower case while the stored name is "Ana Pérez", so a page comes back only
    // if the match ignores case.
    auto page = mq::raffles::list_raffle_tickets(ctx, *db.database, "r", std::string("ana"), 200, std::nullopt);
    must(page.ok() && page->size() == 200, "list_raffle_tickets", page.ok() ? "" : page.error().message);
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_SearchRaffleTickets100k)->Unit(benchmark::kMillisecond);

void BM_SearchRaffleTickets100kBaseline(benchmark::State& state) {
  auto& db = tickets_database();
  // Both sides of the comparison are lower case, as in the search above. With the highest numbers
  // first, the 200 rows over 100,000 tickets are the multiples of 4 from 100,000 down to 99,204.
  RawStatements raw(db.file(),
                    {"SELECT local_id, raffle_local_id, ticket_number, ticket_code, sale_local_id, client_name, "
                     "client_phone, sale_amount, issued_at, voided_at, void_reason FROM raffle_tickets_local WHERE "
                     "raffle_local_id = 'r' AND empresa_id = 1 AND (LOWER(ticket_code) LIKE '%ana%' OR "
                     "LOWER(COALESCE(client_name, '')) LIKE '%ana%') ORDER BY ticket_number DESC LIMIT 200"});
  for (auto _ : state) benchmark::DoNotOptimize(raw.run());
}
BENCHMARK(BM_SearchRaffleTickets100kBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
