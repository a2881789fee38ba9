// The shop's books across units: seeded random sequences of money-bearing
// commands on the page and on a paired terminal, and after every step each
// figure the program shows equals what the books kept apart from it give
// (support/books_model.hpp). A refused step must leave the figures as they
// were, which the same comparison checks. A failing seed is shrunk to the
// shortest sequence that still shows a difference, each try replayed on a
// fresh copy of the seeded file. The same steps also run in processes killed
// at random moments; after the restart the program shows what the books
// give, the killed step done in full or not at all.
// MQ_LEDGER_SEED and MQ_LEDGER_STEPS run one long seed instead of CI's
// (scripts/ledger_seeds); MQ_LEDGER_LOG prints every step as it runs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <random>
#include <string>
#include <vector>

#include "commands/selling/sales/sale_fixture.hpp"
#include "core/db/database.hpp"
#include "core/time/clock.hpp"
#include "core/time/rfc3339.hpp"
#include "db/connection.hpp"
#include "support/books_model.hpp"
#include "support/kill_server.hpp"

namespace mq::testing {
namespace {

namespace fs = std::filesystem;

struct BooksSeed {
  std::uint32_t seed;
  int steps;
};

// CI's share: cheap seeds, short because every step reads every figure of
// the shop again, or the one the script asks for.
std::vector<BooksSeed> seeds_to_run(std::vector<BooksSeed> ci) {
  const char* seed = std::getenv("MQ_LEDGER_SEED");
  const char* steps = std::getenv("MQ_LEDGER_STEPS");
  if (seed == nullptr) return ci;
  return {{static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)), steps ? std::atoi(steps) : 2000}};
}

// A second a step at least, so rows keep the order they were written in; ten
// steps a day, half of them within three seconds of the company-local
// midnight (05:00 UTC), before and after it, the rest in the afternoon.
std::string step_time(std::size_t i) {
  constexpr std::array<int, 10> kSecondOfDay = {4 * 3600 + 59 * 60 + 58, 4 * 3600 + 59 * 60 + 59, 5 * 3600,
                                                5 * 3600 + 1,           5 * 3600 + 2,           22 * 3600,
                                                22 * 3600 + 1,          22 * 3600 + 2,          22 * 3600 + 3,
                                                22 * 3600 + 4};
  const auto day = std::chrono::sys_days(std::chrono::year(2025) / 3 / 1) + std::chrono::days(i / 10);
  const std::chrono::year_month_day ymd(day);
  const int at = kSecondOfDay[i % 10];
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), at / 3600, at / 60 % 60,
                     at % 60);
}

class BooksSequenceTest : public SaleFixture {
 protected:
  void SetUp() override {
    SaleFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(books::seed_shop(database()), "");
    m_seeded = home().path() / "seeded.db";
    auto g = database().lock();
    ASSERT_TRUE(g.conn().exec("VACUUM INTO '" + m_seeded.string() + "'").ok());
  }

  books::Roads roads() {
    return books::roads_of(app(), [this](std::string name, json::Json args) { return call(std::move(name), std::move(args)); });
  }

  // The steps named by `chosen`, on a fresh copy of the seeded file, each
  // followed by the comparison: the first difference with the steps that
  // led to it, or nothing.
  struct Replay {
    std::string failure;
    std::vector<std::size_t> ran;  // the chosen steps up to the failing one
    int accepted = 0;
  };
  Replay replay(const std::vector<books::Step>& steps, const std::vector<std::size_t>& chosen) {
    const fs::path copy = home().path() / fmt::format("replay-{}.db", ++m_replays);
    fs::copy_file(m_seeded, copy);
    auto opened = db::open_connection(copy);
    EXPECT_TRUE(opened.ok());
    if (!opened.ok()) return {"no copy", {}, 0};
    auto live = database().swap_connection(std::move(opened).value());
    const books::Roads on = roads();
    books::Books kept;
    Replay r;
    std::string history;
    for (const std::size_t i : chosen) {
      time::for_test_set_now(time::parse_rfc3339(step_time(i)));
      const auto outcome = kept.run(on, steps[i], fmt::format("s{}", i));
      r.ran.push_back(i);
      if (outcome.accepted) ++r.accepted;
      history += fmt::format("  {:>5} {}\n", i, outcome.line);
      if (m_log) std::fprintf(stderr, "books step %5zu %s\n", i, outcome.line.c_str());
      const std::string diff =
          outcome.disagreement + books::differences(kept.figures(), kept.shown(on, books::Road::Page, database()));
      if (!diff.empty()) {
        r.failure = "after step " + std::to_string(i) + ":\n" + diff + "the steps:\n" + history;
        break;
      }
    }
    // The terminal reads the same figures of the boxes, the store credit and
    // the reports (its sale list is its own user's; the kardex is the page's).
    if (r.failure.empty()) {
      const auto but_sales = [](books::Figures f) {
        std::erase_if(f, [](const auto& kv) { return kv.first.starts_with("sale ") || kv.first.starts_with("kardex "); });
        return f;
      };
      const std::string diff = books::differences(
          but_sales(kept.figures()), but_sales(kept.shown(on, books::Road::Terminal, database())));
      if (!diff.empty()) r.failure = "at the end, read by the terminal:\n" + diff + "the steps:\n" + history;
    }
    database().swap_connection(std::move(live));
    fs::remove(copy);
    return r;
  }

  // Steps left out while the figures still differ, halves first, then
  // single steps; the failing one always stays. Within a time budget
  // (MQ_LEDGER_SHRINK_SECONDS, 120 unless set): a long seed's failure is
  // shown as far as it got.
  Replay shrink(const std::vector<books::Step>& steps, Replay failing) {
    const char* budget = std::getenv("MQ_LEDGER_SHRINK_SECONDS");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(budget ? std::atoi(budget) : 120);
    const auto more = [&] { return std::chrono::steady_clock::now() < until; };
    for (std::size_t chunk = failing.ran.size() / 2; chunk >= 1 && more(); chunk /= 2) {
      for (std::size_t from = 0; from + 1 < failing.ran.size() && more();) {
        std::vector<std::size_t> fewer(failing.ran.begin(), failing.ran.begin() + static_cast<long>(from));
        const std::size_t to = std::min(from + chunk, failing.ran.size() - 1);
        fewer.insert(fewer.end(), failing.ran.begin() + static_cast<long>(to), failing.ran.end());
        Replay tried = replay(steps, fewer);
        if (!tried.failure.empty()) {
          failing = std::move(tried);
        } else {
          from = to;
        }
      }
      if (chunk == 1) break;
    }
    return failing;
  }

  void run_seed(const BooksSeed& s) {
    SCOPED_TRACE(fmt::format("seed {} of {} steps", s.seed, s.steps));
    const auto steps = books::random_steps(s.seed, s.steps);
    std::vector<std::size_t> all(steps.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const Replay first = replay(steps, all);
    if (!first.failure.empty()) {
      std::fprintf(stderr, "books: the figures differ %s...shrinking\n",
                   first.failure.substr(0, first.failure.find("the steps:")).c_str());
      const Replay shortest = shrink(steps, first);
      ADD_FAILURE() << "the figures differ " << shortest.failure;
      return;
    }
    // Refusals are checked too, but a sequence made mostly of them proves little.
    EXPECT_GT(first.accepted, s.steps / 2) << "too few steps were accepted";
  }

  fs::path m_seeded;
  int m_replays = 0;
  const bool m_log = std::getenv("MQ_LEDGER_LOG") != nullptr;
};

TEST_F(BooksSequenceTest, EveryFigureTheProgramShowsIsWhatTheBooksGive) {
  for (const BooksSeed& s : seeds_to_run({{20260101, 30}, {7, 30}, {4242, 30}})) run_seed(s);
}

// Workers run the steps on one data folder and are killed at random moments;
// each new worker, and the program started again at the end, shows what the
// books of the logged steps give, the killed step done in full or not at all.
TEST_F(BooksSequenceTest, KilledSequencesLeaveTheBooksWhole) {
  const char* kills = std::getenv("MQ_LEDGER_KILLS");
  const char* seed = std::getenv("MQ_LEDGER_SEED");
  const std::string log = (home().path() / "books.log").string();
  end_program();
  {
    KillServer server({MQ_BOOKS_CRASH_CHILD_BIN, seed ? seed : "20260317", log});
    ASSERT_TRUE(server.started());
    // Each worker is killed after one or two rounds of ten steps, at a
    // random moment inside the next round.
    std::mt19937 random(20260317);
    for (int kill = 0, n = kills ? std::atoi(kills) : 2; kill < n; ++kill) {
      ASSERT_TRUE(server.order('g'));
      char byte = 0;
      while ((byte = server.next_progress()) == 's') {
      }
      ASSERT_EQ(byte, 'r');
      const pid_t worker = server.next_pid();
      ASSERT_GT(worker, 0);
      for (std::uint32_t rounds = 1 + random() % 2; rounds > 0; --rounds) {
        ASSERT_EQ(server.next_progress(), 's') << "a worker ended before its kill";
      }
      for (volatile std::uint32_t spin = random() % 2'000'000; spin > 0; spin = spin - 1) {
      }
      ::kill(worker, SIGKILL);
    }
    const int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // The workers wrote their rows at the real time: an open box's period
  // ends now, not at the fixture's fixed moment.
  time::for_test_set_now(std::nullopt);
  start_program();
  ASSERT_FALSE(HasFatalFailure());
  books::Books kept;
  kept.untimed();
  const books::Roads on = roads();
  EXPECT_EQ(books::book_log(kept, log, on, database()), "");
  EXPECT_GT(count("sales"), 0);
  EXPECT_EQ(books::differences(kept.figures(), kept.shown(on, books::Road::Page, database())), "");
}

}  // namespace
}  // namespace mq::testing
