// The stored progress record of the current sign-in scope, and its repair
// when the run it describes is gone.
#include <string>

#include "cloud/device_id.hpp"
#include "cloud/sync_session.hpp"
#include "commands/sync/sync_coordinator/operations.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/decode_text.hpp"
#include "core/json/encode.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"
#include "core/time/rfc3339.hpp"
#include "sync_run/sync_run.hpp"

namespace mq::sync_coordinator {
namespace {

// The session row was read once under this lock hold: its user and sign-in
// time are those of the run scope.
Result<RunScope> current_run_scope(db::Conn& c, const cloud::SyncSession& session) {
  RunScope scope;
  scope.device_id = TRY(cloud::current_device_id(c));
  // Unlike the session's fingerprint, a database in memory is "" here.
  std::string path = c.file_name();
  if (text::repair_utf8(path) == path) scope.database_path = std::move(path);
  scope.empresa_id = session.empresa_id;
  scope.user_id = session.user_id;
  scope.logged_in_at = session.logged_in_at;
  scope.cloud_base_url = session.cloud_base_url;
  return scope;
}

// Both keys in one transaction, only while the session and device the
// record was read under are still in force.
Result<void> save_sync_run_status(db::Guard& g, const cloud::SyncSession& session, const std::string& run_key,
                                  const std::string& device_id, const SyncRunStatus& record) {
  db::Conn& c = g.conn();
  TRY(cloud::ensure_sync_session_unchanged(session, c));
  if (TRY(cloud::current_device_id(c)) != device_id) return Error{"Cambió el equipo durante la sincronización."};
  // IMMEDIATE: a deferred transaction that writes could meet another writer
  // half-way; this one takes the write lock first.
  auto tx = TRY(g.begin_immediate());
  const std::string text = json::encode_text(record);
  const std::string now = time::now_rfc3339();
  for (const std::string& key : {run_key, "sync_run_history:" + run_key + ":" + record.run_id}) {
    TRY(db::execute(c, "Error guardando el estado de la sincronización",
                    "INSERT INTO app_meta(key,value,updated_at) VALUES(?1,?2,?3) ON CONFLICT(key) DO UPDATE SET "
                    "value=excluded.value,updated_at=excluded.updated_at",
                    key, text, now));
  }
  return tx.commit("Error guardando el estado de sincronización");
}

}  // namespace

std::string sync_run_key(const RunScope& scope) {
  std::string text = "[";
  if (scope.database_path) {
    json::append_string(text, *scope.database_path);
  } else {
    text += "null";
  }
  text += ',' + std::to_string(scope.empresa_id) + ',' + std::to_string(scope.user_id) + ',';
  json::append_string(text, scope.logged_in_at);
  text += ',';
  json::append_string(text, scope.device_id);
  text += ',';
  json::append_string(text, scope.cloud_base_url);
  text += ']';
  return "sync_run:" + crypto::sha256_hex(text);
}

Result<std::optional<SyncRunStatus>> sync_run_status(db::Database& db) {
  auto g = db.lock();
  db::Conn& c = g.conn();
  const cloud::SyncSession session = TRY(cloud::load_sync_session(c));
  const RunScope scope = TRY(current_run_scope(c, session));
  const std::string run_key = sync_run_key(scope);
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo el estado de la sincronización", "SELECT value FROM app_meta WHERE key=?1", run_key));
  if (!stored) return std::optional<SyncRunStatus>{};
  SyncRunStatus record = TRY(json::decode_text<SyncRunStatus>(*stored));
  if (record.state != "syncing") return std::optional<SyncRunStatus>{std::move(record)};
  const auto active = sync_run::active_sync_run();
  if (active && active->run_key == run_key && active->run_id == record.run_id) {
    return std::optional<SyncRunStatus>{std::move(record)};
  }
  record.state = "interrupted";
  record.errors.push_back("La sincronización se interrumpió; las operaciones se conservan para reintentar.");
  TRY(save_sync_run_status(g, session, run_key, scope.device_id, record));
  return std::optional<SyncRunStatus>{std::move(record)};
}

}  // namespace mq::sync_coordinator
