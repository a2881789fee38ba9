#include "cloud/sync_session.hpp"

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "core/crypto/sha256.hpp"
#include "core/db/conn.hpp"
#include "core/json/record.hpp"
#include "core/json/writer.hpp"
#include "core/text/utf8.hpp"
#include "db/queries/row_record.hpp"

namespace mq::cloud {

namespace {

struct SyncSessionColumns {
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string logged_in_at;
};
constexpr auto json_record(const SyncSessionColumns*) {
  return json::record_of<SyncSessionColumns>("SyncSessionColumns");
}

}  // namespace

Result<SyncSession> load_sync_session(db::Conn& c) {
  // A failed read is the database's error, not a missing session.
  constexpr std::string_view kContext = "Error leyendo la sesión de sincronización";
  auto stmt = c.prepare("SELECT empresa_id, user_id, logged_in_at FROM auth_session WHERE id = 1");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return Error{"La sesión de sincronización no está disponible.", ErrorKind::NotFound};
  // A NULL or a value of another type is no session: SQLite would read it as 0 or "".
  auto columns = db::read_current_record<SyncSessionColumns>(*stmt);
  if (!columns.ok()) return Error{"La sesión de sincronización no está disponible.", ErrorKind::NotFound};
  SyncSession s;
  s.empresa_id = columns->empresa_id;
  s.user_id = columns->user_id;
  s.logged_in_at = std::move(columns->logged_in_at);
  if (s.empresa_id < 1 || s.user_id < 1) {
    return Error{"La sesión de sincronización no es válida.", ErrorKind::NotFound};
  }
  std::string path = c.file_name();
  if (!path.empty() && text::repair_utf8(path) == path) s.database_path = std::move(path);
  s.cloud_base_url = TRY(cloud::resolve_cloud_base_url(c));
  return s;
}

Result<void> ensure_sync_session_unchanged(const SyncSession& captured, db::Conn& c) {
  const SyncSession now = TRY(load_sync_session(c));
  if (!(now == captured)) {
    return Error{"Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."};
  }
  return success();
}

std::string sync_session_to_json(const SyncSession& session) {
  std::string text = "[";
  if (session.database_path) {
    json::append_string(text, *session.database_path);
  } else {
    text += "null";
  }
  text += ',' + std::to_string(session.empresa_id) + ',' + std::to_string(session.user_id) + ',';
  json::append_string(text, session.logged_in_at);
  text += ',';
  json::append_string(text, session.cloud_base_url);
  text += ']';
  return crypto::sha256_hex(text);
}

Result<std::string> current_sync_context_key(db::Conn& c) {
  const SyncSession session = TRY(load_sync_session(c));
  const std::string device_id = TRY(current_device_id(c));
  return sync_session_to_json(session) + ":" + device_id;
}

}  // namespace mq::cloud
