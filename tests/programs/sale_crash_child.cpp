// Serves a test that kills sale-making processes: for each byte read on
// standard input it writes 'r' to descriptor 3 once the previous worker is
// gone, forks a new worker and writes its pid to descriptor 4. A worker
// opens its own connection to the database file named by the first argument
// and creates sales one after the other until it is killed, writing one 's'
// to descriptor 3 after each committed sale ('x' when a sale fails). Each sale: three lines of
// products 91, 92 and 93, one store-credit payment and one cash payment.
// With the second argument "orders" a worker pays the open restaurant
// orders instead, the oldest first, each with the same two payments; with
// "refunds" it returns the sales not yet returned, the oldest first, each
// whole with its refund into the client's store credit; with "deletions" it
// deletes the live sales, the oldest first.
// Forking from this small process keeps a few hundred kills within seconds.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands/restaurant/restaurant/operations.hpp"
#include "commands/selling/returns/operations.hpp"
#include "commands/selling/sales/operations.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "support/forked_workers.hpp"

namespace {

// Standard output carries the log lines; progress and pids have their own.
constexpr int kProgressFd = 3;

void report(const char* byte) {
  if (::write(kProgressFd, byte, 1) != 1) ::_exit(5);
}

// The first local id the statement answers; the worker ends when there is none.
std::string next_id(mq::db::Database& db, const char* sql) {
  auto g = db.lock();
  auto st = g.conn().prepare(sql);
  if (!st.ok()) ::_exit(7);
  const auto row = st->step();
  if (!row.ok() || !*row) ::_exit(7);
  return st->text(0);
}

void report_outcome(const mq::Error* failure) {
  if (failure) {
    std::fprintf(stderr, "%s\n", failure->message.c_str());
    report("x");
    ::_exit(4);
  }
  report("s");
}

// Each sale has one line "<sale>-d" of product 91 at 3.00.
[[noreturn]] void refund_sales(mq::db::Database& db) {
  for (;;) {
    const std::string sale = next_id(db,
                                     "SELECT local_id FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_returns_local r "
                                     "WHERE r.sale_local_id = s.local_id) ORDER BY local_id LIMIT 1");
    mq::returns::CreateSaleReturnRequest request;
    request.is_total = true;
    request.device_id = "crash-child";
    mq::returns::SaleReturnItem& header = request.sale_return;
    header.local_id = sale + "-r";
    header.date = "2025-03-02";
    header.warehouse_id = 2;
    header.sale_local_id = sale;
    header.refund_payment_method_id = 39;
    mq::returns::SaleReturnDetailItem line;
    line.local_id = sale + "-rd";
    line.sale_detail_local_id = sale + "-d";
    line.product_id = 91;
    line.quantity = 1;
    line.unit_price = 3;
    line.total = mq::money::money_of_cents(300);
    line.tax_method = "1";
    line.discount_method = "2";
    request.details = {line};
    auto g = db.lock();
    auto made = mq::returns::create_sale_return_core(mq::RequestCtx::local(), g, request, std::nullopt);
    report_outcome(made.ok() ? nullptr : &made.error());
  }
}

[[noreturn]] void delete_sales(mq::db::Database& db) {
  for (;;) {
    const std::string sale =
        next_id(db, "SELECT local_id FROM sales WHERE deleted_at IS NULL ORDER BY local_id LIMIT 1");
    auto g = db.lock();
    auto deleted = mq::sales::cancel_sale_local(mq::RequestCtx::local(), g, {sale});
    report_outcome(deleted.ok() ? nullptr : &deleted.error());
  }
}

[[noreturn]] void pay_orders(mq::db::Database& db) {
  for (;;) {
    const std::string order =
        next_id(db, "SELECT local_id FROM sales WHERE statut = 'Ordenado' ORDER BY local_id LIMIT 1");
    mq::restaurant::PayRestaurantOrderRequest request;
    request.sale_local_id = order;
    mq::sales::PaymentItem credit;
    credit.local_id = order + "-pc";
    credit.date = "2025-03-01T09:00:00-05:00";
    credit.payment_method_id = 39;
    credit.amount = mq::money::money_of_cents(100);
    mq::sales::PaymentItem cash = credit;
    cash.local_id = order + "-pe";
    cash.payment_method_id = 31;
    cash.amount = mq::money::money_of_cents(200);
    request.payments = {credit, cash};
    auto paid = mq::restaurant::pay_restaurant_order(mq::RequestCtx::local(), db, request);
    report_outcome(paid.ok() ? nullptr : &paid.error());
  }
}

enum class Work { Sales, Orders, Refunds, Deletions };

[[noreturn]] void make_sales(const char* file, const std::string& run, Work work) {
  auto conn = mq::db::open_connection(file);
  if (!conn.ok()) ::_exit(3);
  // A killed process loses nothing a commit wrote to the WAL, synced or not:
  // only a power cut would, and this test is about killed processes.
  if (!(*conn)->exec("PRAGMA synchronous=NORMAL").ok()) ::_exit(3);
  mq::db::Database db(std::move(conn).value(), std::filesystem::path(file).parent_path());
  if (work == Work::Orders) pay_orders(db);
  if (work == Work::Refunds) refund_sales(db);
  if (work == Work::Deletions) delete_sales(db);
  for (long n = 0;; ++n) {
    const std::string id = run + "-" + std::to_string(n);
    mq::sales::CreateSaleRequest request;
    request.device_id = "crash-child";
    mq::sales::SaleItem& sale = request.sale;
    sale.local_id = id;
    sale.date = "2025-03-01T09:00:00-05:00";
    sale.warehouse_id = 2;
    sale.receipt_type = "00";
    sale.grand_total = mq::money::money_of_cents(300);
    sale.calculation_snapshot_json = "{}";
    sale.client_local_id = "cli-crash";
    for (int p = 1; p <= 3; ++p) {
      mq::sales::SaleDetailItem line;
      line.local_id = id + "-d" + std::to_string(p);
      line.product_id = 90 + p;
      line.quantity = 1;
      line.unit_price = line.unit_price_for_backend = 1;
      line.subtotal = line.total_price = mq::money::money_of_cents(100);
      line.discount_method = "2";
      line.tax_method = "1";
      request.details.push_back(line);
    }
    mq::sales::PaymentItem credit;
    credit.local_id = id + "-pc";
    credit.date = sale.date;
    credit.payment_method_id = 39;
    credit.amount = mq::money::money_of_cents(100);
    mq::sales::PaymentItem cash = credit;
    cash.local_id = id + "-pe";
    cash.payment_method_id = 31;
    cash.amount = mq::money::money_of_cents(200);
    request.payments = {credit, cash};
    auto g = db.lock();
    auto made = mq::sales::create_sale_on_conn(mq::RequestCtx::local(), g, request);
    report_outcome(made.ok() ? nullptr : &made.error());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const std::string mode = argc == 3 ? argv[2] : "";
  const Work work = mode == "orders"      ? Work::Orders
                    : mode == "refunds"   ? Work::Refunds
                    : mode == "deletions" ? Work::Deletions
                                          : Work::Sales;
  return mq::testing::serve_forked_workers(
      [&](long round) { make_sales(argv[1], "k" + std::to_string(round), work); });
}
