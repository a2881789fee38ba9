/*
 * Adds a desktop user under a locally chosen id and answers the row as stored. The form fields are
 * checked first, then the PIN's uniqueness, and the id is taken just before the insert, all but
 * the contact bounds under one database lock. The new row starts active and waiting for upload.
 */
#include "commands/company/auth/auth.hpp"
#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "commands/company/users/users.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"

namespace mq {
namespace {

// One above the highest id present, whatever its origin (cloud ids
// included), and 1001 on an empty table.
Result<std::int64_t> next_user_id(db::Conn& c) {
  // The 1000 stands in only when the table has no rows: with 1007 as the highest id the next is
  // 1008, and a table holding only id 52 gives 53.
  const auto id = TRY(db::query_value<std::int64_t>(c, "Error creando usuario",
                                                    "SELECT COALESCE(MAX(remote_id), 1000) + 1 FROM desktop_users"));
  return id.value_or(1001);
}

}  // namespace

Result<DesktopUser> create_user(const RequestCtx& ctx, db::Database& db, std::string name,
                                std::string pin, std::string role, std::optional<std::string> email,
                                std::optional<std::string> phone) {
  // Needs no database, so an oversized field is refused before the lock is taken.
  TRY(users_detail::check_contact_bounds(email, phone));
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  TRY(users_detail::require_users_manage(ctx, c, users_detail::FirstSetUp::Allowed));
  DesktopUser user;
  user.name = TRY(users_detail::checked_name(name));
  TRY(users_detail::check_role(role));
  TRY(verify_pin_format(pin));
  user.email = users_detail::trimmed_or_null(email);
  user.phone = users_detail::trimmed_or_null(phone);
  user.role = role;
  user.is_active = true;
  // The INSERT below writes the active flag and this state as literals. Keep both places in step,
  // because this object is the answer when the row cannot be read back.
  user.sync_state = "pending";
  const std::int64_t empresa_id = TRY(users_detail::session_empresa_id(c));

  const std::string lookup = pin_lookup(pin);
  // With no id to leave out, every active user is compared. A deactivated user's PIN can be given
  // out again here; set_user_active repeats the check when that user returns.
  if (TRY(pin_lookup_in_use(c, lookup, std::nullopt))) return Error{"Ese PIN ya está en uso por otro usuario."};
  const users_detail::PinForms forms = TRY(users_detail::pin_forms(pin));

  // The lock is held from the uniqueness check to the insert, so two
  // creations cannot take the same id or the same PIN.
  user.id = TRY(next_user_id(c));
  auto insert = c.prepare(
      "INSERT INTO desktop_users (remote_id, empresa_id, name, email, phone, pin_hash, pin_lookup, role, "
      "is_active, sync_state, updated_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, 'pending', ?9)");
  if (!insert.ok()) return db::db_error("Error creando usuario", insert.error());
  insert->bind(1, user.id).bind(2, empresa_id).bind(3, user.name).bind(4, user.email).bind(5, user.phone);
  insert->bind(6, forms.hash).bind(7, forms.lookup).bind(8, user.role).bind(9, time::now_rfc3339());
  if (auto done = insert->run(); !done.ok()) return db::db_error("Error creando usuario", done.error());

  // The user already exists at this point, so a failed read must not be reported as a failed
  // creation. The object built above is answered instead.
  auto stored = db::query_row(c,
                              "SELECT remote_id, name, email, phone, role, is_active, cloud_user_id, sync_state\n"
                              "FROM desktop_users WHERE remote_id = ?1",
                              user.id);
  if (stored.ok()) {
    if (auto read = users_detail::read_user_row(*stored); read.ok()) return std::move(read).value();
  }
  return user;
}

}  // namespace mq
