// The identity a cloud exchange is bound to, captured before a request and
// checked again before its answer is stored, so an answer for another
// company, user, sign-in or database file is dropped. The device identity is
// not part of it: callers that care check it on their own, with their own
// wording.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::cloud {

struct SyncSession {
  std::string database_file;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string logged_in_at;
  std::string base_url;

  bool operator==(const SyncSession&) const = default;
};

// "La sesión de sincronización no está disponible." without a readable
// session row; "La sesión de sincronización no es válida." when its company
// or user is below 1. The caller holds the database lock.
Result<SyncSession> load_sync_session(db::Conn& c);

// "Cambió el perfil o la sesión durante la sincronización; se descartó la
// respuesta anterior." when anything differs now.
Result<void> ensure_sync_session_unchanged(const SyncSession& captured, db::Conn& c);

}  // namespace mq::cloud
