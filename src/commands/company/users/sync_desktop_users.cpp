// Uploading the desktop users to the cloud and recording its confirmations.
// The database lock is never held while the request is on its way.
#include <limits>

#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "cloud/http_client.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/users/confirmations.hpp"
#include "commands/company/users/operations.hpp"
#include "commands/company/users/user_rules.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/json/encode.hpp"
#include "core/time/rfc3339.hpp"
#include "db/queries/row_read.hpp"

namespace mq {

namespace {

// What the cloud receives of a user: never its PIN forms.
struct UserUpload {
  // The row's remote_id. The cloud's answer names users by local_id, and apply_confirmations finds
  // the row through it.
  std::int64_t local_id = 0;
  std::string name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::string role;
  bool is_active = false;
  // Empty while no cloud id is stored for the user.
  std::optional<std::int64_t> cloud_user_id;
};

constexpr auto json_record(const UserUpload*) { return json::record_of<UserUpload>("UserUpload"); }

struct UsersUpload {
  std::string device_id;
  std::int64_t empresa_id = 0;
  std::vector<UserUpload> users;
};

constexpr auto json_record(const UsersUpload*) { return json::record_of<UsersUpload>("UsersUpload"); }

// Everything the request needs, gathered under the lock so that sending it does not touch the
// database.
struct Outgoing {
  UsersUpload body;
  std::string url;
  // Stays empty when no access token is stored; the request is then sent without one.
  std::optional<cloud::BearerToken> bearer;
};

// Goes through the shared row reader, so the query must supply all eight of its columns. The sync
// state is read but not passed on.
Result<UserUpload> read_upload_row(const db::Stmt& s) {
  auto stored = TRY(users_detail::read_user_row(s));
  UserUpload user;
  user.local_id = stored.id;
  user.name = std::move(stored.name);
  user.email = std::move(stored.email);
  user.phone = std::move(stored.phone);
  user.role = std::move(stored.role);
  user.is_active = stored.is_active;
  user.cloud_user_id = stored.cloud_user_id;
  return user;
}

Result<Outgoing> collect_upload(db::Database& db) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  Outgoing out;
  out.body.device_id = TRY(cloud::current_device_id(c));
  out.body.empresa_id = TRY(users_detail::session_empresa_id(c));
  std::string base = TRY(cloud::resolve_cloud_base_url(c));
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The slashes at the end of the base are gone by now, so a base ending in "/" or "//" gives the
  // same path as one without.
  out.url = base + "/users/sync";
  if (auto token = TRY(auth::read_cloud_access_token(c))) out.bearer = cloud::BearerToken{std::move(*token), base};

  // NULL AS sync_state only fills the eighth column for the row reader. The second condition also
  // picks users marked 'synced' without a cloud id: they are sent again on each upload until a
  // confirmation brings one.
  auto stmt = c.prepare(
      "SELECT remote_id, name, email, phone, COALESCE(role, 'admin') AS role, is_active, cloud_user_id,\n"
      "NULL AS sync_state\n"
      "FROM desktop_users\n"
      "WHERE sync_state = 'pending' OR cloud_user_id IS NULL");
  if (!stmt.ok()) return db::db_error("Error en prepare query", stmt.error());
  while (true) {
    auto more = stmt->step();
    if (!more.ok()) return db::db_error("Error leyendo usuarios locales", more.error());
    if (!*more) break;
    auto user = read_upload_row(*stmt);
    // Unlike list_users, one unreadable row stops the whole upload before anything is sent.
    if (!user.ok()) return db::db_error("Error leyendo usuarios locales", user.error());
    out.body.users.push_back(std::move(user).value());
  }
  return out;
}

// All confirmations in one transaction: a failed one fails the upload's
// answer and leaves every user as it was, to be sent again.
Result<void> apply_confirmations(db::Database& db, const std::vector<users_detail::UserConfirmation>& confirmations) {
  // Taken once, so all users confirmed by one answer share the same synced_at.
  const std::string now = time::now_rfc3339();
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  auto tx = guard.begin_immediate();
  if (!tx.ok()) return db::db_error("Error", tx.error());
  for (const users_detail::UserConfirmation& confirmation : confirmations) {
    // COALESCE keeps the stored cloud id when the confirmation carries none. A local_id that
    // matches no row changes nothing and is no error.
    TRY(db::execute(c, "Error",
                    "UPDATE desktop_users SET cloud_user_id = COALESCE(?1, cloud_user_id), sync_state = 'synced', "
                    "synced_at = ?2 WHERE remote_id = ?3",
                    confirmation.cloud_user_id, now, confirmation.local_id));
  }
  TRY(tx->commit("Error guardando los usuarios confirmados"));
  return success();
}

}  // namespace

// Runs in three steps: collect under the lock, send without it, then take the lock again to record
// the answer. A failure in the first two leaves the table unchanged, so the same users are picked
// up next time.
Result<std::int64_t> sync_desktop_users(db::Database& db) {
  const Outgoing outgoing = TRY(collect_upload(db));
  if (outgoing.body.users.empty()) return std::int64_t{0};

  cloud::HttpRequest request = cloud::json_request(cloud::Method::Post, outgoing.url, json::encode(outgoing.body));
  request.bearer = outgoing.bearer;
  const cloud::HttpResult sent = cloud::shared_http_client().send(request);
  if (!sent.ok()) return Error{"Error conectando con la nube: " + sent.failure().text};
  const auto confirmations = TRY(users_detail::read_users_upload_answer(sent->status, sent->body));
  if (!confirmations.empty()) {
    TRY(apply_confirmations(db, confirmations));
  }
  // Counts the confirmations read, not the rows changed: an answer that names the same user twice
  // gives 2.
  return static_cast<std::int64_t>(confirmations.size());
}

}  // namespace mq
