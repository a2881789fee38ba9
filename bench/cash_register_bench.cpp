// The live summary and a withdrawal on one open box of a database holding
// 200,000 sales and payments of other boxes and users, against plain SQLite
// summing the rows stamped with that box. A ratio that grows with the other
// rows means a whole-table scan. And the box's state read while a long
// report runs on another thread, against the same read alone: a ratio above
// one means the till waits for the report.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_database.hpp"
#include "commands/cash/cash_register/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

const int kOtherRows = mq::bench::sized(200'000, 2'000);
const int kOtherSideRows = mq::bench::sized(20'000, 200);  // expenses, purchase payments, returns, deposits, movements
constexpr int kBoxRows = 200;
constexpr const char* kBox = "box-bench";

void cash_bench_must(bool ok, const char* what, const std::string& detail = {}) {
  if (!ok) {
    std::fprintf(stderr, "cash bench: %s %s\n", what, detail.c_str());
    std::abort();
  }
}

// A migrated company database: user 7 signed in with one open box and its
// own rows, beside the rows of 500 other boxes and 50 other users whose
// times spread over nine months around the box's opening. The rows are
// written once a run and each benchmark takes a copy of the file: writing
// them takes a minute in the sanitizer build.
void seed_cash_rows(mq::db::Database& db) {
  auto g = db.lock();
  auto done = g.conn().exec(fmt::format(
      "BEGIN;"
      "INSERT INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, user_email) "
      "VALUES (1, 7, 1, 't', 'x', 'Ana', 'a@b');"
      "INSERT INTO app_meta (key, value, updated_at) VALUES ('device_id', 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee', 'x') "
      "ON CONFLICT (key) DO UPDATE SET value = excluded.value;"
      "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opening_amount, opened_at, status, "
      "sync_status, created_at) VALUES ('{0}', 1, 7, 2, 1000000000, '2025-03-01T08:00:00+00:00', 0, 'synced', "
      "'2025-03-01T08:00:00+00:00');"
      "INSERT INTO purchases_local (local_id, empresa_id, user_id, warehouse_id, date, created_at, updated_at) "
      "VALUES ('purchase-1', 1, 8, 2, 'x', 'x', 'x');"
      // Other users' sales, each paid once: half stamped with another box,
      // half unstamped (as older versions wrote them).
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, created_at, "
      "updated_at) SELECT 's' || i, 1, 100 + i % 50, 2, 0, 10, t, t, t FROM "
      "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-09-01', '+' || (i * 118) || ' seconds') AS t FROM n);"
      "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, "
      "created_at, updated_at, box_id) SELECT 'p' || substr(local_id, 2), local_id, 1, user_id, date, "
      "1 + rowid % 3, 10, date, date, CASE WHEN rowid % 2 = 0 THEN 'box-' || (rowid % 500) END FROM sales;"
      // Other boxes' expenses, purchase payments, returns, deposits and
      // movements; the unstamped half is older than the box (any user's
      // unstamped row inside the box's window is the box's own).
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {2}) "
      "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, box_id, date, details, amount, "
      "metodo_pago_id, created_at, updated_at) SELECT 'e' || i, 1, 100 + i % 50, 2, "
      "CASE WHEN i % 2 = 0 THEN 'box-' || (i % 500) END, t, 'g', 1, 1, t, t FROM "
      "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2024-09-01', '+' || (i * (590 + 590 * (1 - i % 2))) || "
      "' seconds') AS t FROM n);"
      "INSERT INTO payment_purchases_local (local_id, purchase_local_id, empresa_id, date, payment_method_id, "
      "montant, created_at, box_id) SELECT 'pp' || substr(local_id, 2), 'purchase-1', 1, date, 1, 1, created_at, "
      "box_id FROM expenses_local;"
      "INSERT INTO sale_returns_local (local_id, empresa_id, user_id, warehouse_id, sale_local_id, client_id, date, "
      "grand_total, created_at, updated_at, box_id) SELECT 'r' || substr(local_id, 2), 1, user_id, 2, 's1', 0, date, "
      "1, created_at, created_at, box_id FROM expenses_local;"
      "INSERT INTO advance_transactions_local (local_id, empresa_id, entity_type, entity_local_id, kind, amount, "
      "payment_method_id, box_id, date, created_at) SELECT 'a' || substr(local_id, 2), 1, 'client', 'c', 'deposit', "
      "1, 1, box_id, date, created_at FROM expenses_local;"
      "INSERT INTO boxes_local (local_id, empresa_id, user_id, warehouse_id, opened_at, status, created_at) "
      "SELECT DISTINCT box_id, 1, 100, 2, 'x', 1, 'x' FROM expenses_local WHERE box_id IS NOT NULL;"
      "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, movement_type, amount, created_at) "
      "SELECT 'm' || substr(local_id, 2), box_id, 1, 'ingreso', 1, created_at FROM expenses_local "
      "WHERE box_id IS NOT NULL;"
      // The box's own rows.
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {3}) "
      "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, date, created_at, "
      "updated_at) SELECT 'own-s' || i, 1, 7, 2, 0, 10, t, t, t FROM "
      "(SELECT i, strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-03-01T08:00:00', '+' || (i * 60) || ' seconds') AS t "
      "FROM n);"
      "INSERT INTO payment_sales (local_id, sale_local_id, empresa_id, user_id, date, payment_method_id, montant, "
      "created_at, updated_at, box_id) SELECT 'own-p' || substr(local_id, 6), local_id, 1, 7, date, 1 + rowid % 3, "
      "10, date, date, '{0}' FROM sales WHERE user_id = 7;"
      "INSERT INTO expenses_local (local_id, empresa_id, user_id, warehouse_id, box_id, date, details, amount, "
      "metodo_pago_id, created_at, updated_at) SELECT 'own-e' || substr(local_id, 6), 1, 7, 2, '{0}', date, 'g', 1, "
      "1, date, date FROM sales WHERE user_id = 7 AND rowid % 10 = 0;"
      "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, movement_type, amount, created_at) "
      "SELECT 'own-m' || substr(local_id, 6), '{0}', 1, 'ingreso', 5, date FROM sales WHERE user_id = 7 "
      "AND rowid % 10 = 0;"
      "COMMIT;",
      kBox, kOtherRows, kOtherSideRows, kBoxRows));
  cash_bench_must(done.ok(), "seed", done.ok() ? "" : done.error().message);
  // The copies take the main file alone.
  auto folded = g.conn().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  cash_bench_must(folded.ok(), "checkpoint", folded.ok() ? "" : folded.error().message);
}

class CashDatabase {
 public:
  explicit CashDatabase(const char* name)
      : m_dir(fs::temp_directory_path() / fmt::format("mq-cash-bench-{}-{}", name, ::getpid())) {
    struct Seeded {
      Seeded() : dir(fs::temp_directory_path() / fmt::format("mq-cash-bench-seeded-{}", ::getpid())) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        seed_cash_rows(*mq::bench::open_migrated_database(dir));
      }
      ~Seeded() {
        std::error_code ec;
        fs::remove_all(dir, ec);
      }
      fs::path dir;
    };
    static const Seeded seeded;
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    db = mq::bench::open_copied_database(seeded.dir / "company.db", m_dir);
  }
  ~CashDatabase() {
    db.reset();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  void exec(const std::string& sql) {
    auto g = db->lock();
    auto done = g.conn().exec(sql);
    cash_bench_must(done.ok(), "exec", done.ok() ? "" : done.error().message);
  }
  fs::path file() const { return m_dir / "company.db"; }

  std::unique_ptr<mq::db::Database> db;

 private:
  fs::path m_dir;
};

// The box's rows summed by their box stamp, through plain prepared
// statements: the floor any summary of the box has to pay.
class StampedBoxSums {
 public:
  explicit StampedBoxSums(const fs::path& file) {
    cash_bench_must(sqlite3_open(file.c_str(), &m_raw) == SQLITE_OK, "baseline open");
    const char* const sums[] = {
        ("SELECT COUNT(*), COALESCE(SUM(s.grand_total), 0) FROM sales s WHERE s.local_id IN "
         "(SELECT sale_local_id FROM payment_sales WHERE box_id = ?1)"),
        "SELECT COALESCE(SUM(montant), 0) FROM payment_sales WHERE box_id = ?1",
        "SELECT COALESCE(SUM(amount), 0) FROM expenses_local WHERE box_id = ?1",
        "SELECT COALESCE(SUM(montant), 0) FROM payment_purchases_local WHERE box_id = ?1",
        "SELECT COALESCE(SUM(grand_total), 0) FROM sale_returns_local WHERE box_id = ?1",
        "SELECT COALESCE(SUM(amount), 0) FROM advance_transactions_local WHERE box_id = ?1",
        "SELECT COALESCE(SUM(amount), 0) FROM box_cash_movements WHERE box_local_id = ?1",
    };
    for (const char* sql : sums) {
      sqlite3_stmt* st = nullptr;
      cash_bench_must(sqlite3_prepare_v2(m_raw, sql, -1, &st, nullptr) == SQLITE_OK, "baseline prepare", sql);
      m_sums.push_back(st);
    }
  }
  ~StampedBoxSums() {
    for (auto* st : m_sums) sqlite3_finalize(st);
    sqlite3_close(m_raw);
  }
  double run() {
    double total = 0;
    for (auto* st : m_sums) {
      sqlite3_bind_text(st, 1, kBox, -1, SQLITE_STATIC);
      if (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_double(st, 0);
      sqlite3_reset(st);
    }
    return total;
  }
  sqlite3* raw() const { return m_raw; }

 private:
  sqlite3* m_raw = nullptr;
  std::vector<sqlite3_stmt*> m_sums;
};

void BM_CashRegisterSummary200k(benchmark::State& state) {
  CashDatabase cash("summary");
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto summary = mq::cash_register::cash_register_summary(ctx, *cash.db);
    cash_bench_must(summary.ok() && summary->sales_count == kBoxRows, "summary",
                    summary.ok() ? std::to_string(summary->sales_count) : summary.error().message);
  }
}
BENCHMARK(BM_CashRegisterSummary200k);

void BM_CashRegisterSummary200kBaseline(benchmark::State& state) {
  CashDatabase cash("summary-base");
  StampedBoxSums sums(cash.file());
  for (auto _ : state) benchmark::DoNotOptimize(sums.run());
}
BENCHMARK(BM_CashRegisterSummary200kBaseline);

void BM_CashWithdrawal200k(benchmark::State& state) {
  CashDatabase cash("withdrawal");
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    mq::cash_register::CreateCashMovementRequest request{std::nullopt, "retiro", mq::money::money_of_cents(1), std::nullopt};
    auto movement = mq::cash_register::create_cash_movement(ctx, *cash.db, std::move(request));
    cash_bench_must(movement.ok(), "withdrawal", movement.ok() ? "" : movement.error().message);
  }
}
BENCHMARK(BM_CashWithdrawal200k);

// The box's stamped rows summed, then the movement and its outbox row in one
// transaction.
void BM_CashWithdrawal200kBaseline(benchmark::State& state) {
  CashDatabase cash("withdrawal-base");
  StampedBoxSums sums(cash.file());
  sqlite3_stmt* movement = nullptr;
  sqlite3_stmt* event = nullptr;
  sqlite3_prepare_v2(sums.raw(),
                     "INSERT INTO box_cash_movements (local_id, box_local_id, empresa_id, user_id, movement_type, "
                     "amount, created_at, sync_status) VALUES (?1, ?2, 1, 7, 'retiro', 0.01, 'y', 'pending')",
                     -1, &movement, nullptr);
  sqlite3_prepare_v2(sums.raw(),
                     "INSERT INTO sync_events (event_id, empresa_id, device_id, local_entity_id, type, occurred_at, "
                     "payload_hash, payload_json, status, attempts, created_at, updated_at) "
                     "VALUES (?1, 1, 'd', ?1, 'movement.created', 'y', 'h', '{}', 'pending', 0, 'y', 'y')",
                     -1, &event, nullptr);
  std::int64_t n = 0;
  for (auto _ : state) {
    const std::string id = fmt::format("withdrawal-{}", ++n);
    sqlite3_exec(sums.raw(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(sums.run());
    sqlite3_bind_text(movement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(movement, 2, kBox, -1, SQLITE_STATIC);
    sqlite3_step(movement);
    sqlite3_reset(movement);
    sqlite3_bind_text(event, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(event);
    sqlite3_reset(event);
    cash_bench_must(sqlite3_exec(sums.raw(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "baseline commit");
  }
  sqlite3_finalize(movement);
  sqlite3_finalize(event);
}
BENCHMARK(BM_CashWithdrawal200kBaseline);

// A report's long read kept going on another thread for the benchmark's
// length: round after round, a statement over every sale and payment, each
// cut off after some millions of the engine's steps, in a read of its own.
class LongReadBeside {
 public:
  explicit LongReadBeside(mq::db::Database& db) : m_thread([this, &db] { run(db); }) {
    while (!m_started.load()) std::this_thread::yield();
  }
  ~LongReadBeside() {
    m_stop = true;
    m_thread.join();
  }
  LongReadBeside(const LongReadBeside&) = delete;
  LongReadBeside& operator=(const LongReadBeside&) = delete;

 private:
  static constexpr int kCallsARound = 20'000;  // of a thousand steps each
  static int cut_off(void* self) {
    auto& beside = *static_cast<LongReadBeside*>(self);
    return beside.m_stop.load() || ++beside.m_calls >= kCallsARound ? 1 : 0;
  }
  void run(mq::db::Database& db) {
    while (!m_stop.load()) {
      auto held = db.read();
      cash_bench_must(held.ok(), "long read", held.ok() ? "" : held.error().message);
      m_calls = 0;
      sqlite3_progress_handler(held->conn().raw(), 1000, &LongReadBeside::cut_off, this);
      {
        auto st = held->conn().prepare(
            "SELECT COUNT(*) FROM sales s JOIN payment_sales p ON p.date > s.date WHERE s.grand_total > 0");
        cash_bench_must(st.ok(), "long read prepare");
        m_started = true;
        benchmark::DoNotOptimize(st->step());
      }
      sqlite3_progress_handler(held->conn().raw(), 0, nullptr, nullptr);
    }
  }
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_started{false};
  int m_calls = 0;
  std::thread m_thread;
};

void BM_CashRegisterStatus200k(benchmark::State& state) {
  CashDatabase cash("status");
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto status = mq::cash_register::cash_register_status(ctx, *cash.db);
    cash_bench_must(status.ok() && status->is_open, "status", status.ok() ? "" : status.error().message);
  }
}
BENCHMARK(BM_CashRegisterStatus200k)->UseRealTime();

void BM_CashRegisterStatus200kBesideLongRead(benchmark::State& state) {
  CashDatabase cash("status-beside");
  const auto ctx = mq::RequestCtx::local();
  LongReadBeside report(*cash.db);
  for (auto _ : state) {
    auto status = mq::cash_register::cash_register_status(ctx, *cash.db);
    cash_bench_must(status.ok() && status->is_open, "status", status.ok() ? "" : status.error().message);
  }
}
BENCHMARK(BM_CashRegisterStatus200kBesideLongRead)->UseRealTime();

}  // namespace
