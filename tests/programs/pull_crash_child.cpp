// Serves the tests that kill a pull run: runs one pull, through the pull
// gate, on the database file given as the first argument, against the cloud
// its settings name, without pauses between pages, with the clock fixed at
// the instant of the third argument (so its rows match those of a pull the
// test runs at the same instant). With the second argument
// "sales" the run stops inside the transaction of its second sales page,
// once that page's first sale is written: it writes 'k' to descriptor 3 and
// waits on standard input for ever. With "run" nothing stops it: the test
// kills it while the cloud holds a request. Ends 0 when the run succeeded.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "commands/sync/pull_run/operations.hpp"
#include "commands/sync/pull_sales_page/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "sync_run/sync_run.hpp"

namespace {

constexpr int kProgressFd = 3;

[[noreturn]] void stop_here() {
  if (::write(kProgressFd, "k", 1) != 1) ::_exit(5);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) == 1) {
  }
  ::_exit(4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string file = argv[1], mode = argv[2];
  const auto fixed = mq::time::parse_rfc3339(argv[3]);
  if (!fixed) return 2;
  mq::time::for_test_set_now(*fixed);
  auto conn = mq::db::open_connection(file);
  if (!conn.ok()) return 3;
  mq::db::Database db(std::move(conn).value(), std::filesystem::path(file).parent_path());
  mq::pull_run::set_pull_page_pauses({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});

  mq::pull_run::PullRunSteps steps;
  // The step is a plain function: its page count is a static.
  static int sales_pages = 0;
  if (mode == "sales") {
    steps.pages.check_sales_page = [](mq::db::Conn& c, const mq::json::Json& page,
                                      const std::optional<std::string>& sent, std::string_view now) {
      ++sales_pages;
      return mq::pull_sales_page::check_sales_page_with(
          c, page, sent, now,
          [&](mq::db::Conn& sc, const mq::json::Json& sale, std::int64_t empresa_id, std::string_view at) {
            auto applied = mq::pull_sales_page::apply_single_sale(sc, sale, empresa_id, at);
            if (sales_pages == 2 && applied.kind == mq::pull_sync::PulledSaleKind::Ready) stop_here();
            return applied;
          });
    };
  } else if (mode != "run") {
    return 2;
  }
  const auto run = mq::sync_run::pull_run_gate().run([&] { return mq::pull_run::run_pull(db, false, steps); });
  if (!run.ok()) std::fprintf(stderr, "%s\n", run.error().message.c_str());
  return run.ok() ? 0 : 1;
}
