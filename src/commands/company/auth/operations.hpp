// The unit's command operations and the rules behind them, for its binding
// table: the session, the permission lists, the local and cloud sign-ins.
// Every operation answers its value or a Spanish sentence; none checks a
// permission (nobody is signed in yet when most of them run).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/company/auth/records.hpp"
#include "core/command/request_ctx.hpp"
#include "core/result.hpp"

namespace mq::db {
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command { class Gate; }

namespace mq::auth {

// --- Session (row 1 of auth_session, the permissions table) ---------------

// The stored session, or nullopt without one (or when row 1 cannot be read).
// Errors: "Error consultando sesion: …", "Error: …".
Result<std::optional<AuthSession>> auth_session(const RequestCtx& ctx, db::Database& db);
// True for a signed-in user without an active desktop user: the page then
// asks for a PIN. Errors: "Error leyendo los usuarios del equipo: …".
Result<bool> current_user_needs_pin(const RequestCtx& ctx, db::Database& db);
// Whether any desktop user is active. Errors: "Error leyendo los usuarios
// del equipo: …".
Result<bool> has_desktop_users(const RequestCtx& ctx, db::Database& db);
// The stored device id, else one stored now; cloud::current_device_id's
// error when neither can be had.
Result<std::string> get_device_id(const RequestCtx& ctx, db::Database& db);
// "restaurant" or "normal" as the signed-in user chose last; nullopt
// otherwise. Errors: "Error leyendo preferencia: …".
Result<std::optional<std::string>> get_preferred_pos(const RequestCtx& ctx, db::Database& db);
// Errors: "Modo de POS inválido", "Sin sesión activa", "Error guardando
// preferencia: …".
Result<void> set_preferred_pos(const RequestCtx& ctx, db::Database& db, std::string mode);
Result<void> set_sync_mode_standalone(const RequestCtx& ctx, db::Database& db);
// Deletes row 1 only: grants, the kept token and the sync mode stay. Error:
// "Error cerrando sesion: …".
Result<void> auth_logout(const RequestCtx& ctx, db::Database& db);

// --- Role permission lists and grants --------------------------------------

// The 52 names of the standalone start.
std::span<const std::string_view> standalone_permissions();
// Replaces the grants with the role's list plus the always-granted names, in
// a savepoint of its own: a failure leaves the grants as they were. Errors:
// "Error limpiando permisos: …", "Error guardando permisos: …".
Result<void> replace_permissions(db::Guard& g, std::string_view role);

// --- Local sign-ins --------------------------------------------------------

// The local session of the user the PIN signs in (sign_in_with_pin); a
// refused PIN writes nothing. Errors: "No hay usuarios configurados. Conecte
// a la nube primero.", "PIN incorrecto.", "Error: …" and those of
// start_local_session.
Result<SessionUser> auth_login_pin(const RequestCtx& ctx, db::Database& db, std::string pin);

// The bcrypt hash of the standalone user's built-in first PIN: the app_meta
// setting "standalone_pin_hash" when set, else the built-in value.
Result<std::string> standalone_pin_hash(db::Conn& c);

// Signs in without any cloud account, creating what is missing: the local
// company 1, the standalone user, the default warehouse, the settings rows and
// the basic payment methods. Errors: "El nombre de usuario es requerido", the
// warehouse step's sentence, "Error guardando sesion: …", "Error limpiando
// permisos: …", "Error guardando permisos: …", and "Error preparando el
// usuario local: …" and the like for the other steps.
Result<SessionUser> auth_login_standalone(const RequestCtx& ctx, db::Database& db, std::string display_name);

// --- Cloud access token ----------------------------------------------------

// Non-blank after trimming and holding a ".".
bool is_usable_token(std::string_view token);

Result<bool> has_cloud_token(const RequestCtx& ctx, db::Database& db);

// --- Cloud sign-in and PIN ------------------------------------------------

// Signs in to the cloud at the built-in address; on success the cloud's
// session, grants, company and token are stored (on the company's own
// database file when the open one belongs to another company). The password
// is sent once and never kept or logged. The switch closes the command road
// through `gate` while it runs.
Result<AuthSession> auth_login(const RequestCtx& ctx, db::Database& db, command::Gate& gate, std::string email,
                               std::string password);
// Sends a six-digit PIN for the cloud user of the kept token and stores the
// desktop user the cloud answers (an existing row keeps its role).
Result<void> auth_set_pin(const RequestCtx& ctx, db::Database& db, std::string pin);

}  // namespace mq::auth
