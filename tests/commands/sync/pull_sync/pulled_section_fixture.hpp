// A signed-in company on the migrated schema, and a section applier run the
// way the page applier runs it: inside a transaction that commits only when
// the applier succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cloud/sync_session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"
#include "core/result.hpp"
#include "db/db_test_support.hpp"
#include "support/app_fixture.hpp"

namespace mq::testing {

inline constexpr const char* kPulledPageTime = "2026-03-04T05:06:07+00:00";

class PulledSectionFixture : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    run_sql("INSERT OR REPLACE INTO auth_session (id, user_id, empresa_id, access_token, logged_in_at, user_name, "
            "user_email) VALUES (1, 3, 7, 't', '2026-01-01T00:00:00+00:00', 'Ana', 'a@b.ec')");
  }

  using Applier = std::function<Result<void>(db::Conn&, const json::Json&, std::string_view)>;

  // "ok", or the applier's text with the page rolled back.
  std::string apply_page(const Applier& applier, const json::Json& changes) {
    auto guard = database().lock();
    auto tx = guard.begin_immediate();
    if (!tx.ok()) return tx.error().message;
    auto applied = applier(guard.conn(), changes, kPulledPageTime);
    if (!applied.ok()) return applied.error().message;
    auto committed = tx->commit("Error guardando la prueba");
    return committed.ok() ? "ok" : committed.error().message;
  }

  cloud::SyncSession session() {
    auto guard = database().lock();
    return cloud::load_sync_session(guard.conn()).value();
  }
  // The session's fingerprint.
  std::string context() { return cloud::sync_session_to_json(session()); }
  void meta(const std::string& key, const std::string& value) {
    auto guard = database().lock();
    ASSERT_TRUE(db::execute(guard.conn(), "", "INSERT OR REPLACE INTO app_meta(key,value,updated_at) VALUES(?1,?2,'x')",
                            key, value)
                    .ok());
  }

  void run_sql(const std::string& sql) {
    auto guard = database().lock();
    exec(guard.conn(), sql);
  }

  std::vector<std::string> dump(const std::string& sql) {
    auto guard = database().lock();
    return rows(guard.conn(), sql);
  }
};

}  // namespace mq::testing
