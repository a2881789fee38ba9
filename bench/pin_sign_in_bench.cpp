// Cost of a PIN sign-in against one bcrypt verification, for 1, 50 and 200
// active users, with the PIN of the user with the highest id and with a
// wrong PIN. Every user has its stored lookup, so only the user whose lookup
// is the PIN's has its hash checked: the ratio stays near 1 whatever the
// number of users.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/auth/operations.hpp"
#include "commands/auth/pin_hash.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPin = "123456";
constexpr const char* kWrongPin = "654321";

// A fresh folder that removes itself.
struct BenchFolder {
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "mq-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// range(0): active users; range(1): 1 for the right PIN, 0 for a wrong one.
void BM_PinSignIn(benchmark::State& state) {
  const int users = static_cast<int>(state.range(0));
  const bool right = state.range(1) != 0;
  BenchFolder folder;
  auto opened = mq::db::open_database(folder.path / "bench.db", folder.path);
  if (!opened.ok()) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  std::unique_ptr<mq::db::Database> db = std::move(opened).value();
  if (auto migrated = mq::db::migrate(*db); !migrated.ok()) {
    state.SkipWithError(migrated.error().message.c_str());
    return;
  }
  // One hash for all the others: hashing 200 PINs at cost 12 would only
  // lengthen the set-up.
  auto other = mq::hash_pin("999999");
  auto mine = mq::hash_pin(kPin);
  if (!other.ok() || !mine.ok()) {
    state.SkipWithError("no se pudo calcular el hash");
    return;
  }
  {
    auto guard = db->lock();
    for (int id = 1; id <= users; ++id) {
      const std::string lookup = id == users ? mq::pin_lookup(kPin) : mq::pin_lookup(std::to_string(100000 + id));
      auto st = guard.conn().prepare(
          "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
          "VALUES (?1, 1, 'Usuario', ?2, ?3, '2025-01-01T00:00:00Z')");
      if (!st.ok() || !st->bind(1, id).bind(2, id == users ? *mine : *other).bind(3, lookup).run().ok()) {
        state.SkipWithError("no se pudo sembrar los usuarios");
        return;
      }
    }
  }
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto user = mq::auth::auth_login_pin(ctx, *db, right ? kPin : kWrongPin);
    if (user.ok() != right) {
      state.SkipWithError(user.ok() ? "un PIN equivocado entró" : user.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(user);
  }
}
BENCHMARK(BM_PinSignIn)
    ->ArgsProduct({{1, 50, 200}, {1, 0}})
    ->ArgNames({"users", "right"})
    ->Unit(benchmark::kMillisecond);

void BM_OneBcryptVerification(benchmark::State& state) {
  auto hash = mq::hash_pin(kPin);
  if (!hash.ok()) {
    state.SkipWithError(hash.error().message.c_str());
    return;
  }
  for (auto _ : state) {
    bool matched = mq::verify_pin(kPin, *hash);
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_OneBcryptVerification)->Unit(benchmark::kMillisecond);

}  // namespace
