// Cost of a PIN sign-in on a desktop with 50 active users, against one bcrypt
// verification. The PIN belongs to the user with the highest id, so every
// user's hash is checked (as for a wrong PIN): the ratio should stay near 50,
// the session writes being small beside the hashing.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "commands/auth/auth.hpp"
#include "core/db/database.hpp"
#include "db/connection.hpp"
#include "db/migrate.hpp"
#include "commands/auth/pin_hash.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 50;
constexpr const char* kPin = "123456";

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

void BM_PinSignIn50Users(benchmark::State& state) {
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
  auto other = mq::hash_pin("999999");
  auto mine = mq::hash_pin(kPin);
  if (!other.ok() || !mine.ok()) {
    state.SkipWithError("no se pudo calcular el hash");
    return;
  }
  {
    auto guard = db->lock();
    for (int id = 1; id <= kUsers; ++id) {
      auto st = guard.conn().prepare(
          "INSERT INTO desktop_users (remote_id, empresa_id, name, pin_hash, pin_lookup, updated_at) "
          "VALUES (?1, 1, 'Usuario', ?2, ?3, '2025-01-01T00:00:00Z')");
      if (!st.ok() || !st->bind(1, id)
                           .bind(2, id == kUsers ? *mine : *other)
                           .bind(3, std::to_string(id))
                           .run()
                           .ok()) {
        state.SkipWithError("no se pudo sembrar los usuarios");
        return;
      }
    }
  }
  const auto ctx = mq::RequestCtx::local();
  for (auto _ : state) {
    auto user = mq::auth::auth_login_pin(ctx, *db, kPin);
    if (!user.ok()) {
      state.SkipWithError(user.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(user);
  }
}
BENCHMARK(BM_PinSignIn50Users)->Unit(benchmark::kMillisecond);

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
