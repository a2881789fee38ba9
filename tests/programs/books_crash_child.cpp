// Serves the test that kills processes in the middle of the shop's books:
// for each byte read on standard input it writes 'r' to descriptor 3 once
// the previous worker is gone, forks a new worker and writes its pid to
// descriptor 4. A worker starts the program on the data folder the
// environment names, as the programs do, books the log of the workers before
// it (the step a kill cut off settled against what the program shows now),
// then runs the seeded steps (the first argument, plus the round), logging
// each to the file the second argument names, until it is killed, writing
// one 's' to descriptor 3 after every ten steps.
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <string>

#include "commands/catalogue.hpp"
#include "core/async/worker_pool.hpp"
#include "core/db/database.hpp"
#include "startup/app.hpp"
#include "support/books_model.hpp"
#include "support/forked_workers.hpp"

namespace {

constexpr int kProgressFd = 3;

[[noreturn]] void run_steps(std::uint32_t seed, const std::string& log, long round) {
  mq::async::WorkerPool pool(2);
  auto app = mq::setup_app(pool, mq::register_all);
  if (!app.ok()) ::_exit(3);
  mq::App& a = **app;
  {
    // A killed process loses nothing a commit wrote to the WAL, synced or
    // not: only a power cut would, and this test is about killed processes.
    auto g = a.database->lock();
    if (!g.conn().exec("PRAGMA synchronous=NORMAL").ok()) ::_exit(3);
  }
  const mq::testing::books::PageCall call = [&a](std::string name, mq::json::Json args) {
    auto answered = std::make_shared<std::promise<mq::command::Answer>>();
    auto answer = answered->get_future();
    mq::command::Invocation inv;
    inv.name = std::move(name);
    inv.args = std::move(args);
    inv.reply = mq::command::Reply([answered](mq::command::Answer got) { answered->set_value(std::move(got)); });
    a.dispatcher().dispatch(a.shell(), std::move(inv));
    return answer.get();
  };
  const auto roads = mq::testing::books::roads_of(a, call);
  mq::testing::books::Books books;
  books.untimed();
  // What differed is in the log for the test to tell.
  if (!mq::testing::books::book_log(books, log, roads, *a.database).empty()) ::_exit(6);
  const auto steps = mq::testing::books::random_steps(seed + static_cast<std::uint32_t>(round), 100000);
  mq::testing::books::run_logged(books, roads, steps, "k" + std::to_string(round) + "-", log, [](std::size_t i) {
    if (i % 10 == 9 && ::write(kProgressFd, "s", 1) != 1) ::_exit(5);
  });
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const std::string log = argv[2];
  return mq::testing::serve_forked_workers([seed, log](long round) { run_steps(seed, log, round); });
}
