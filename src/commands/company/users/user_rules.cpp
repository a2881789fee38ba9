/*
 * Holds the permission rule, the field checks and the row reading that the user operations share.
 * The database helpers take no lock themselves and run on the caller's connection, so a caller
 * that must act on their result keeps its guard until its own write is done. Refusals come back as
 * errors that the operations pass on unchanged.
 */
#include "commands/company/users/user_rules.hpp"

#include "commands/company/auth/auth.hpp"
#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/text/text_bound.hpp"
#include "core/text/unicode_space.hpp"
#include "db/queries/row_read.hpp"
#include "db/queries/row_record.hpp"

namespace mq::users_detail {
namespace {

Result<bool> any_active_user(db::Conn& c) {
  return db::query_exists(c, "Error", "SELECT 1 FROM desktop_users WHERE is_active = 1");
}

}  // namespace

Result<void> require_users_manage(const RequestCtx& ctx, db::Conn& c, FirstSetUp first_set_up) {
  if (TRY(has_permission(ctx, c, "users_manage"))) return success();
  // Asked only after the permission has been denied. A failed query is returned as an error and
  // never taken for an empty table, which would open the first set-up by mistake.
  if (first_set_up == FirstSetUp::Allowed && !TRY(any_active_user(c))) return success();
  return Error{"No tienes permiso para gestionar usuarios."};
}

Result<std::string> checked_name(std::string_view name) {
  const std::string_view trimmed = text::trim_unicode_space(name);
  if (trimmed.empty()) return Error{"El nombre es requerido."};
  // Measured on the trimmed name, so white space around it does not count towards the bound.
  TRY(text::check_text_bounds({{"El nombre del usuario", trimmed, text::kNameBound}}));
  return std::string(trimmed);
}

Result<void> check_contact_bounds(const std::optional<std::string>& email, const std::optional<std::string>& phone) {
  return text::check_text_bounds({{"El correo del usuario", text::bounded_view(email), text::kEmailBound},
                                  {"El teléfono del usuario", text::bounded_view(phone), text::kPhoneBound}});
}

Result<void> check_role(std::string_view role) {
  // Compared exactly, without trimming or folding case: "Admin" is refused. The administrator
  // count relies on this, since it looks for the literal 'admin'.
  if (role == "admin" || role == "cashier" || role == "supervisor") return success();
  return Error{"Rol no válido."};
}

// " 099 " gives "099", while "   " gives no value, so blank text is not stored as if it were a
// contact.
std::optional<std::string> trimmed_or_null(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim_unicode_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

namespace {

// A user's stored row; only a stored 1 is active.
struct StoredUser {
  std::int64_t remote_id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  // Not optional, which is why the list and upload queries replace a NULL role before the row is
  // read.
  std::string role;
  // Kept as the stored integer, so a value such as 2 can be read and then counts as inactive.
  std::int64_t is_active = 0;
  std::optional<std::int64_t> cloud_user_id;
  std::optional<std::string> sync_state;
};
constexpr auto json_record(const StoredUser*) { return json::record_of<StoredUser>("StoredUser"); }

}  // namespace

// Shared by the list, the upload and the read-back after a creation; a change to the columns must
// reach all three queries.
Result<DesktopUser> read_user_row(const db::Stmt& s) {
  auto stored = TRY(db::read_current_record<StoredUser>(s));
  DesktopUser user;
  user.id = stored.remote_id;
  user.name = std::move(stored.name);
  user.email = std::move(stored.email);
  user.phone = std::move(stored.phone);
  user.role = std::move(stored.role);
  user.is_active = stored.is_active == 1;
  user.cloud_user_id = stored.cloud_user_id;
  user.sync_state = std::move(stored.sync_state);
  return user;
}

Result<std::string> read_stored_role(db::Conn& c, std::int64_t id) {
  // COALESCE turns a NULL role into 'admin', so an empty result here means that the row does not
  // exist.
  const auto role = TRY(
      db::query_value<std::string>(c, "Error", "SELECT COALESCE(role, 'admin') FROM desktop_users WHERE remote_id = ?1", id));
  if (!role) return Error{"Usuario no encontrado.", ErrorKind::NotFound};
  return *role;
}

Result<std::int64_t> session_empresa_id(db::Conn& c) {
  const auto id =
      TRY(db::query_value<std::int64_t>(c, "Error", "SELECT empresa_id FROM auth_session WHERE id = 1"));
  // The 0 is not an error: create_user stores it and the upload sends it as the company when there
  // is no sign-in row.
  return id.value_or(0);
}

// The two forms belong together and must be written in the same statement. The uniqueness check
// compares only the lookup, so a row with a new hash and an old lookup would escape it.
Result<PinForms> pin_forms(std::string_view pin) {
  auto hash = hash_pin(pin);
  if (!hash.ok()) return Error{"Error al cifrar el PIN: " + hash.error().message};
  return PinForms{std::move(hash).value(), pin_lookup(pin)};
}

}  // namespace mq::users_detail
