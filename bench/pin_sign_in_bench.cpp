// Cost of a PIN sign-in against one bcrypt verification, for 1, 50 and 200
// active users, with the PIN of the user with the highest id (the last one in
// id order) and with a wrong PIN:
// - BM_PinSignIn: every user has its stored lookup, so only the user whose
//   lookup is the PIN's has its hash checked;
// - BM_PinSignInWithoutLookups: every user is stored without a lookup (as the
//   cloud may send them) before each sign-in, so each one is a first sign-in
//   with every hash to check;
// - BM_PinSignInAfterFirst: every user is stored without a lookup, each with a
//   PIN of its own, and has signed in once, in id order, before the measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_database.hpp"
#include "commands/company/auth/operations.hpp"
#include "commands/company/auth/pin_hash.hpp"
#include "core/db/database.hpp"

namespace {

constexpr const char* kPin = "123456";
constexpr const char* kWrongPin = "654321";

struct BenchHashes {
  std::string mine;
  std::string other;
};

// The small run hashes at bcrypt's lowest cost: each check stays whole, at a
// sixty-fourth of the work.
void hash_at_the_run_cost() {
  if (mq::bench::small_run()) mq::for_test_set_pin_hash_cost(4);
}

// Made once per run at the program's cost. One hash serves all the other
// users: hashing 200 PINs at cost 12 would only lengthen the set-up.
const BenchHashes& bench_hashes() {
  static const BenchHashes hashes = [] {
    hash_at_the_run_cost();
    auto mine = mq::hash_pin(kPin);
    auto other = mq::hash_pin("999999");
    mq::bench::must(mine.ok() && other.ok(), "hash");
    return BenchHashes{std::move(mine).value(), std::move(other).value()};
  }();
  return hashes;
}

enum class Lookups { Stored, NoneStored };

// `users` active users; the last one's PIN is kPin.
void seed_pin_users(mq::db::Database& db, int users, Lookups lookups) {
  const BenchHashes& hashes = bench_hashes();
  auto guard = db.lock();
  for (int id = 1; id <= users; ++id) {
    const bool last = id == users;
    std::string lookup = last ? mq::pin_lookup(kPin) : mq::pin_lookup(std::to_string(100000 + id));
    if (lookups == Lookups::NoneStored) lookup.clear();
    auto st = guard.conn().prepare(
        "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
        "VALUES (?1, 1, 'Usuario', ?2, ?3, '2025-01-01T00:00:00Z')");
    mq::bench::must(st.ok() && st->bind(1, id).bind(2, last ? hashes.mine : hashes.other).bind(3, lookup).run().ok(),
                    "seed users");
  }
}

void sign_in_once(benchmark::State& state, mq::db::Database& db, const std::string& pin, bool right) {
  auto user = mq::auth::auth_login_pin(mq::RequestCtx::local(), db, pin);
  if (user.ok() != right) state.SkipWithError(user.ok() ? "un PIN equivocado entró" : user.error().message.c_str());
  benchmark::DoNotOptimize(user);
}

// range(0): active users; range(1): 1 for the right PIN, 0 for a wrong one.
void BM_PinSignIn(benchmark::State& state) {
  mq::bench::BenchDatabase file("pin-sign-in", "");
  seed_pin_users(*file.database, static_cast<int>(state.range(0)), Lookups::Stored);
  const bool right = state.range(1) != 0;
  for (auto _ : state) sign_in_once(state, *file.database, right ? kPin : kWrongPin, right);
}
BENCHMARK(BM_PinSignIn)
    ->ArgsProduct({{1, mq::bench::sized(50, 2), mq::bench::sized(200, 3)}, {1, 0}})
    ->ArgNames({"users", "right"})
    ->Unit(benchmark::kMillisecond);

void BM_PinSignInWithoutLookups(benchmark::State& state) {
  mq::bench::BenchDatabase file("pin-sign-in-first", "");
  seed_pin_users(*file.database, static_cast<int>(state.range(0)), Lookups::NoneStored);
  const bool right = state.range(1) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto guard = file.database->lock();
      mq::bench::must(guard.conn().exec("UPDATE desktop_users SET pin_lookup = '' WHERE 1").ok(), "clear lookups");
    }
    state.ResumeTiming();
    sign_in_once(state, *file.database, right ? kPin : kWrongPin, right);
  }
}
// Real time: the hashes may be checked on other threads than this one.
BENCHMARK(BM_PinSignInWithoutLookups)
    ->ArgsProduct({{1, mq::bench::sized(50, 2), mq::bench::sized(200, 3)}, {1, 0}})
    ->ArgNames({"users", "right"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

struct PinAndHash {
  std::string pin;
  std::string hash;
};

const int kMostBenchUsers = mq::bench::sized(200, 3);

// A PIN of its own for each user, hashed at the program's cost once per run on
// several threads: one after the other they would take most of a minute.
const std::vector<PinAndHash>& own_pins() {
  static const std::vector<PinAndHash> pins = [] {
    hash_at_the_run_cost();
    std::vector<PinAndHash> made(kMostBenchUsers);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
      workers.emplace_back([&made, t, threads] {
        for (std::size_t i = t; i < made.size(); i += threads) {
          made[i].pin = std::to_string(100001 + i);
          auto hash = mq::hash_pin(made[i].pin);
          mq::bench::must(hash.ok(), "hash");
          made[i].hash = std::move(hash).value();
        }
      });
    }
    for (auto& worker : workers) worker.join();
    return made;
  }();
  return pins;
}

// `users` users stored without a lookup, each signed in once in id order:
// made once per number of users, for both PINs.
mq::db::Database& signed_in_once(benchmark::State& state, int users) {
  static std::map<int, std::unique_ptr<mq::bench::BenchDatabase>> files;
  auto& file = files[users];
  if (file) return *file->database;
  file = std::make_unique<mq::bench::BenchDatabase>(("pin-sign-in-later-" + std::to_string(users)).c_str(), "");
  const auto& pins = own_pins();
  {
    auto guard = file->database->lock();
    for (int id = 1; id <= users; ++id) {
      auto st = guard.conn().prepare(
          "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
          "VALUES (?1, 1, 'Usuario', ?2, '', '2025-01-01T00:00:00Z')");
      mq::bench::must(st.ok() && st->bind(1, id).bind(2, pins[id - 1].hash).run().ok(), "seed users");
    }
  }
  for (int id = 1; id <= users; ++id) {
    auto user = mq::auth::auth_login_pin(mq::RequestCtx::local(), *file->database, pins[id - 1].pin);
    if (!user.ok()) state.SkipWithError(user.error().message.c_str());
  }
  return *file->database;
}

void BM_PinSignInAfterFirst(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const bool right = state.range(1) != 0;
  mq::db::Database& db = signed_in_once(state, users);
  const std::string pin = right ? own_pins()[users - 1].pin : kWrongPin;
  for (auto _ : state) sign_in_once(state, db, pin, right);
  auto guard = db.lock();
  auto st = guard.conn().prepare("SELECT COUNT(*) FROM desktop_users WHERE pin_lookup = ''");
  mq::bench::must(st.ok() && st->step().ok(), "count lookups");
  state.counters["without_lookup"] = static_cast<double>(st->int64(0));
}
BENCHMARK(BM_PinSignInAfterFirst)
    ->ArgsProduct({{1, mq::bench::sized(50, 2), mq::bench::sized(200, 3)}, {1, 0}})
    ->ArgNames({"users", "right"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_OneBcryptVerification(benchmark::State& state) {
  const std::string& hash = bench_hashes().mine;
  for (auto _ : state) {
    bool matched = mq::verify_pin(kPin, hash);
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_OneBcryptVerification)->Unit(benchmark::kMillisecond);

}  // namespace
