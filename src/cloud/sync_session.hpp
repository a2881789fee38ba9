// The identity a cloud exchange is bound to, captured before a request and
// checked again before its answer is stored, so an answer for another
// company, user, sign-in or database file is dropped. The device identity is
// not part of it: callers that care check it on their own, with their own
// wording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace mq::db { class Conn; }

namespace mq::cloud {

// Member order is the fingerprint's order.
struct SyncSession {
  // The connection's main file as SQLite names it; absent for an unnamed
  // database or a name that is not valid UTF-8.
  std::optional<std::string> database_path;
  std::int64_t empresa_id = 0;
  std::int64_t user_id = 0;
  std::string logged_in_at;
  std::string cloud_base_url;

  bool operator==(const SyncSession&) const = default;
};

// "La sesión de sincronización no está disponible." without a readable
// session row; "La sesión de sincronización no es válida." when its company
// or user is below 1; both of kind NotFound, so that a caller can tell no
// session from one that cannot be read. The caller holds the database lock.
Result<SyncSession> load_sync_session(db::Conn& c);

// "Cambió el perfil o la sesión durante la sincronización; se descartó la
// respuesta anterior." when anything differs now; a session that can no
// longer be read answers load_sync_session's text.
Result<void> ensure_sync_session_unchanged(const SyncSession& captured, db::Conn& c);

// SHA-256 (lower-case hex) of the compact JSON array
// [path or null, empresa, user, logged_in_at, base]. Stored beside sync state
// to tell later whether that state belongs to the session open now, so the
// order and the text form never change.
std::string sync_session_to_json(const SyncSession& session);

// The fingerprint, ":" and this desktop's device id: the scope stored with
// pulled state. Fails with the text of the session or device read.
Result<std::string> current_sync_context_key(db::Conn& c);

}  // namespace mq::cloud
