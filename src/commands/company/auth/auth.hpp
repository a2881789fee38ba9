// Sign-in, the session and its permissions, and the cloud access token: what
// other units and the LAN road may call. Every operation answers its value or
// a Spanish sentence; none checks a permission.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/company/auth/attempt_limits.hpp"  // the LAN's limits are counted the same way
#include "commands/company/auth/pin_hash.hpp"  // the PIN forms users and account store too
#include "commands/company/auth/records.hpp"
#include "core/result.hpp"

namespace mq::db {
class Conn;
class Database;
class Guard;
}  // namespace mq::db
namespace mq::command { class CommandTable; }

namespace mq::auth {

// Marks the user the standalone start creates. Stored in user rows and session
// rows: never change it. The ".invalid" domain can hold no real mailbox.
inline constexpr std::string_view kStandaloneEmail = "standalone@merquelia.invalid";

// --- Role permission lists and grants --------------------------------------

// The administrator list for exactly "admin", the supervisor list for exactly
// "supervisor", the operator list for anything else.
std::span<const std::string_view> permissions_for_role(std::string_view role);

// Grants the always-granted names that are missing (a present row keeps its
// `enabled`) and adds announcements_view to every LAN session lacking it, in a
// savepoint of its own. Error: "Error guardando permisos: …".
Result<void> ensure_default_permissions(db::Guard& g);

// --- Local sign-ins --------------------------------------------------------

// Opens the local session of an active desktop user: the role's grants,
// session row 1 (with the kept cloud token, protected) and sync mode
// "offline", all in one savepoint, so it also runs inside the caller's
// transaction; a failure leaves the previous session whole. Errors: "Usuario
// no encontrado o inactivo.", "Error limpiando permisos: …", "Error guardando
// permisos: …", "Error guardando sesion: …", "Error: …".
Result<SessionUser> start_local_session(db::Guard& g, std::int64_t user_id);

// --- The PIN sign-in of the page and of the terminals ----------------------

enum class PinSignIn { NoUsers, WrongPin, Opened };
// Whether a PIN still equal to the standalone set-up's built-in first PIN
// opens a session: on this desktop it does, from a terminal it does not.
enum class FirstPin { Accepted, Refused };
// Opens the session of the user a PIN signs in, under the lock.
using PinUserOpen = std::function<Result<void>(db::Guard& g, std::int64_t user_id)>;

// Finds the active user whose PIN this is and runs `open` for that user. The
// users whose stored lookup is the PIN's are checked first, then those stored
// without one, each in ascending id, with the lock released: bcrypt takes a
// noticeable time per hash, and the other commands must not wait for it.
// `open` runs under the lock only for a user still active with the hash that
// matched; its success stores the PIN's lookup on a user stored without one.
// A PIN with white space around it is wrong. Errors: "Cambia el PIN inicial
// en este equipo antes de usarlo desde una terminal." (FirstPin::Refused),
// "Error: …", and those of `open`.
Result<PinSignIn> sign_in_with_pin(db::Database& db, std::string_view pin, FirstPin first_pin,
                                   const PinUserOpen& open);
// The refusal of a PIN too long to be one, checked before a try is counted.
Result<void> check_pin_bound(std::string_view pin);
// Runs `hook` in every PIN sign-in after the hashes were read and before they
// are checked, without the database lock held; an empty function removes it.
void for_test_while_checking_pins(std::function<void()> hook);

// --- Cloud access token ----------------------------------------------------

// The kept token in clear, exactly as stored (the app_meta copy first, then
// the session row's); nullopt when neither is usable. The caller holds the
// lock. Error: "Error leyendo el token de la nube: …".
Result<std::optional<std::string>> read_cloud_access_token(db::Conn& c);

// Base address, device id and company id (0 when no company is known), read
// under the lock. Error: "Error leyendo la empresa local: …".
Result<CloudIdentity> load_cloud_identity(db::Database& db);

enum class TokenRenewal { WhenMissing, Force };
// The step every token-carrying cloud call takes first. The cloud offers no
// refresh request: a missing or refused token is renewed only by signing in
// again, so this reads and changes nothing. Never fails.
void ensure_cloud_token(db::Database& db, TokenRenewal renewal);

void register_auth(command::CommandTable& t);

}  // namespace mq::auth
