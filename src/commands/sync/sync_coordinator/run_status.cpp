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
#include "device_identity/device_identity.hpp"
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

namespace {

// The current scope's stored record, and whether it says syncing of a run
// that is no longer going.
struct StoredRunStatus {
  cloud::SyncSession session;
  RunScope scope;
  std::string run_key;
  std::optional<SyncRunStatus> record;
  bool left_syncing = false;
};

Result<StoredRunStatus> read_run_status(db::Conn& c) {
  StoredRunStatus read;
  read.session = TRY(cloud::load_sync_session(c));
  read.scope = TRY(current_run_scope(c, read.session));
  read.run_key = sync_run_key(read.scope);
  const auto stored = TRY(db::query_value<std::string>(
      c, "Error leyendo el estado de la sincronización", "SELECT value FROM app_meta WHERE key=?1", read.run_key));
  if (!stored) return read;
  read.record = TRY(json::decode_text<SyncRunStatus>(*stored));
  if (read.record->state != "syncing") return read;
  const auto active = sync_run::active_sync_run();
  read.left_syncing = !(active && active->run_key == read.run_key && active->run_id == read.record->run_id);
  return read;
}

}  // namespace

Result<std::optional<SyncRunStatus>> sync_run_status(db::Database& db) {
  // Read beside the writer; only a missing device id (made on its first
  // read) or a run left syncing (marked interrupted) needs the writer.
  {
    auto g = TRY(db.read());
    const auto device = device_identity::read_device_id(g.conn());
    if (!device.ok()) return db::db_error("Error leyendo el identificador del dispositivo", device.error());
    if (*device) {
      StoredRunStatus read = TRY(read_run_status(g.conn()));
      if (!read.left_syncing) return std::move(read.record);
    }
  }
  auto g = db.lock();
  StoredRunStatus read = TRY(read_run_status(g.conn()));
  if (!read.left_syncing) return std::move(read.record);
  SyncRunStatus& record = *read.record;
  record.state = "interrupted";
  record.errors.push_back("La sincronización se interrumpió; las operaciones se conservan para reintentar.");
  TRY(save_sync_run_status(g, read.session, read.run_key, read.scope.device_id, record));
  return std::move(read.record);
}

}  // namespace mq::sync_coordinator
