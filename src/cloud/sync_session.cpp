#include "cloud/sync_session.hpp"

#include "cloud/base_url.hpp"
#include "core/db/conn.hpp"

namespace mq::cloud {

Result<SyncSession> load_sync_session(db::Conn& c) {
  auto stmt = c.prepare("SELECT empresa_id, user_id, logged_in_at FROM auth_session WHERE id = 1");
  if (!stmt.ok()) return Error{"La sesión de sincronización no está disponible."};
  auto row = stmt->step();
  if (!row.ok() || !*row) return Error{"La sesión de sincronización no está disponible."};
  SyncSession s;
  s.database_file = c.file_name();
  s.empresa_id = stmt->int64(0);
  s.user_id = stmt->int64(1);
  s.logged_in_at = stmt->text(2);
  if (s.empresa_id < 1 || s.user_id < 1) return Error{"La sesión de sincronización no es válida."};
  s.base_url = resolve_cloud_base_url(c);
  return s;
}

Result<void> ensure_sync_session_unchanged(const SyncSession& captured, db::Conn& c) {
  auto now = load_sync_session(c);
  if (!now.ok() || !(*now == captured)) {
    return Error{"Cambió el perfil o la sesión durante la sincronización; se descartó la respuesta anterior."};
  }
  return success();
}

}  // namespace mq::cloud
