// Rows read by column name against the same rows read by position: every
// row of the sales list's columns over 100,000 sales. The two must stay
// within 1.1x of each other.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "bench_database.hpp"
#include "commands/selling/sales/records.hpp"
#include "db/queries/row_record.hpp"

namespace {

// The seed's recursion limit and the row count both benchmarks demand come from this one number,
// so they cannot drift apart.
const int kRowBenchSales = mq::bench::sized(100'000, 5'000);

// The sales list's row with the fiscal columns its page also reads.
struct SaleListBenchRow : mq::sales::SaleRowHead {
  // The base holds the first 12 columns of kRowBenchSql, local_id to remote_ref. The 15 fields
  // here are the rest, in the order the query selects them.
  std::string sri_state;
  std::string sync_status;
  // Optional fields take the columns that may be NULL. For example, created_by is NULL when the
  // left join finds no desktop user for the sale.
  std::optional<std::string> doc_name;
  std::optional<std::string> infofactura;
  std::optional<std::string> created_by;
  bool has_ride = false;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> client_local_id;
  std::optional<std::string> type_return;
  bool has_xml = false;
  std::optional<std::int64_t> transmit_uncertain;
  std::optional<std::int64_t> secuencial;
  std::optional<std::int64_t> secuencial_reserved;
  std::optional<std::string> clave_acceso;
  bool attempt_marker = false;
};
// The pointer is unnamed and never read: its type alone selects this overload for the row.
constexpr auto json_record(const SaleListBenchRow*) {
  using mq::json::field;
  using R = SaleListBenchRow;
  // These names are the link to the query: read_records matches them with its column names, so
  // "balance" needs the `AS balance` in kRowBenchSql. Renaming one side alone breaks the read by
  // name, while the read by position would not notice. R is given explicitly because &R::local_id,
  // for an inherited member, is typed as a pointer to a member of the base.
  return mq::json::record_fields<R>(
      "SaleListBenchRow", field("local_id", &R::local_id), field("remote_id", &R::remote_id),
      field("date", &R::date), field("client_id", &R::client_id), field("client_name", &R::client_name),
      field("receipt_type", &R::receipt_type), field("grand_total", &R::grand_total),
      field("paid_amount", &R::paid_amount), field("retention_amount", &R::retention_amount),
      field("balance", &R::balance), field("payment_statut", &R::payment_statut),
      field("remote_ref", &R::remote_ref), field("sri_state", &R::sri_state), field("sync_status", &R::sync_status),
      field("doc_name", &R::doc_name), field("infofactura", &R::infofactura), field("created_by", &R::created_by),
      field("has_ride", &R::has_ride), field("invoice_environment", &R::invoice_environment),
      field("client_local_id", &R::client_local_id), field("type_return", &R::type_return),
      field("has_xml", &R::has_xml), field("transmit_uncertain", &R::transmit_uncertain),
      field("secuencial", &R::secuencial), field("secuencial_reserved", &R::secuencial_reserved),
      field("clave_acceso", &R::clave_acceso), field("attempt_marker", &R::attempt_marker));
}

// Both readers depend on this list: one on the aliases, the other on the order. The two-argument
// MAX is SQLite's scalar form and keeps the balance from going below 0 when a sale is overpaid.
// Each EXISTS yields 0 or 1, so a sale with several documents still gives one row. The environment
// is the 24th character of the key: in 050320260117900112230012… 23 digits come first, then 2. A
// NULL key gives NULL.
constexpr const char* kRowBenchSql =
    "SELECT s.local_id, s.remote_id, s.date, s.client_id, COALESCE(cl.name, 'CONSUMIDOR FINAL') AS client_name, "
    "s.receipt_type, s.grand_total, s.paid_amount, COALESCE(s.retention_amount, 0) AS retention_amount, "
    "MAX(0, s.grand_total - s.paid_amount - COALESCE(s.retention_amount, 0)) AS balance, s.payment_statut, "
    "s.remote_ref, s.sri_state, s.sync_status, s.doc_name, s.infofactura, du.name AS created_by, "
    "EXISTS (SELECT 1 FROM sale_documents d WHERE d.local_id = s.local_id AND d.has_ride) AS has_ride, "
    "CAST(substr(s.clave_acceso, 24, 1) AS INTEGER) AS invoice_environment, s.client_local_id, s.type_return, "
    "EXISTS (SELECT 1 FROM sale_documents d WHERE d.local_id = s.local_id AND d.has_xml) AS has_xml, "
    "s.sri_transmit_uncertain AS transmit_uncertain, s.sri_secuencial AS secuencial, "
    "s.sri_secuencial_reserved AS secuencial_reserved, s.clave_acceso, "
    "EXISTS (SELECT 1 FROM app_meta m WHERE m.key = 'fiscal_invoice_attempt:1:' || s.local_id) AS attempt_marker "
    "FROM sales s LEFT JOIN clients_local cl ON cl.remote_id = s.client_id "
    "LEFT JOIN desktop_users du ON du.remote_id = s.user_id WHERE s.empresa_id = ?";

mq::bench::BenchDatabase& row_bench_database() {
  // Seeded once, at the first call, and then read by both benchmarks. The recursion includes its
  // limit, so `i < 1000` makes clients 1 to 1000. Sales use client i % 1000, and no seeded client
  // has id 0, so every thousandth sale takes the 'CONSUMIDOR FINAL' fallback of the query.
  static mq::bench::BenchDatabase shared(
      "row-record",
      fmt::format("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
                  "INSERT INTO clients_local (local_id, remote_id, empresa_id, name, updated_at) "
                  "SELECT 'c' || i, i, 1, 'Cliente ' || i, 'x' FROM k;"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
                  "INSERT INTO sales (local_id, empresa_id, user_id, warehouse_id, client_id, grand_total, "
                  "paid_amount, date, created_at, updated_at, remote_ref, sri_state, sync_status) "
                  "SELECT 's' || i, 1, 7, 2, i % 1000, i, i, '2024-01-01T00:00:00Z', 'x', 'x', "
                  "printf('%05d', i), 'PENDIENTE', 'synced' FROM n;",
                  kRowBenchSales));
  return shared;
}

mq::Result<SaleListBenchRow> read_sale_list_row_by_position(const mq::db::Stmt& s) {
  using namespace mq::db;
  // Every number below is a column's place in kRowBenchSql, counted from 0. A column inserted
  // after `date` would move client_id from 3 to 4 and shift all that follow. TRY leaves the
  // function at the first failed read and hands its error to the caller.
  SaleListBenchRow r;
  r.local_id = TRY(read_text(s, 0));
  r.remote_id = TRY(read_opt_int(s, 1));
  r.date = TRY(read_text(s, 2));
  r.client_id = TRY(read_int(s, 3));
  r.client_name = TRY(read_text(s, 4));
  r.receipt_type = TRY(read_text(s, 5));
  r.grand_total = TRY(read_real(s, 6));
  r.paid_amount = TRY(read_real(s, 7));
  r.retention_amount = TRY(read_real(s, 8));
  r.balance = TRY(read_real(s, 9));
  r.payment_statut = TRY(read_text(s, 10));
  r.remote_ref = TRY(read_opt_text(s, 11));
  // From index 12 on, the fields are those SaleListBenchRow adds to its base.
  r.sri_state = TRY(read_text(s, 12));
  r.sync_status = TRY(read_text(s, 13));
  r.doc_name = TRY(read_opt_text(s, 14));
  r.infofactura = TRY(read_opt_text(s, 15));
  r.created_by = TRY(read_opt_text(s, 16));
  r.has_ride = TRY(read_flag(s, 17));
  r.invoice_environment = TRY(read_opt_int(s, 18));
  r.client_local_id = TRY(read_opt_text(s, 19));
  r.type_return = TRY(read_opt_text(s, 20));
  r.has_xml = TRY(read_flag(s, 21));
  r.transmit_uncertain = TRY(read_opt_int(s, 22));
  r.secuencial = TRY(read_opt_int(s, 23));
  r.secuencial_reserved = TRY(read_opt_int(s, 24));
  r.clave_acceso = TRY(read_opt_text(s, 25));
  // Index 26 is the last of the 27 columns; a column appended to the query continues from 27.
  r.attempt_marker = TRY(read_flag(s, 26));
  return r;
}

void BM_SaleListRowsByPosition100k(benchmark::State& state) {
  auto& sales = row_bench_database();
  for (auto _ : state) {
    // The lock is taken anew in each pass and is part of the time, in the same way in both
    // benchmarks, so it does not favour either.
    auto g = sales.database->lock();
    auto rows = mq::db::read_all(g.conn(), kRowBenchSql, {std::int64_t{1}}, read_sale_list_row_by_position);
    // ok() is tested first because size() needs a value. Demanding the full count keeps a query
    // that matched too few rows from passing as a fast one.
    mq::bench::must(rows.ok() && rows->size() == static_cast<std::size_t>(kRowBenchSales), "rows by position",
                    rows.ok() ? "" : rows.error().message);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SaleListRowsByPosition100k)->Unit(benchmark::kMillisecond);

void BM_SaleListRowsByName100k(benchmark::State& state) {
  auto& sales = row_bench_database();
  for (auto _ : state) {
    auto g = sales.database->lock();
    // Same query, parameter and checks as the read by position; only the way a column finds its
    // field differs, here through json_record.
    auto rows = mq::db::read_records<SaleListBenchRow>(g.conn(), kRowBenchSql, {std::int64_t{1}});
    mq::bench::must(rows.ok() && rows->size() == static_cast<std::size_t>(kRowBenchSales), "rows by name",
                    rows.ok() ? "" : rows.error().message);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SaleListRowsByName100k)->Unit(benchmark::kMillisecond);

}  // namespace
