/*
 * Answers who is acting, for which company and with which permissions. There are two sources: the
 * LAN session carried by the request context, or row 1 of auth_session on the given connection. A
 * LAN request is always answered from its own session, so the local sign-in never leaks into it.
 * The record-view questions at the end build on the permission and user readers, which is how they
 * inherit that choice.
 */
#include "core/command/session.hpp"

#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq {
namespace {

constexpr std::string_view kSessionUserIdSql = "SELECT user_id FROM auth_session WHERE id = 1";
constexpr std::string_view kSessionEmpresaIdSql = "SELECT empresa_id FROM auth_session WHERE id = 1";

// A missing row or a NULL is no session; a stored value that is not an
// integer is a damaged row, refused rather than taken for nobody.
Result<std::int64_t> checked_session_column(db::Conn& c, std::string_view sql, std::string_view damaged) {
  constexpr std::string_view kSessionReadContext = "Error leyendo la sesión";
  auto st = c.prepare(sql);
  if (!st.ok()) return db::db_error(kSessionReadContext, st.error());
  auto row = st->step();
  if (!row.ok()) return db::db_error(kSessionReadContext, row.error());
  // step() answering false means no row, and that is tested first because a column has a type only
  // once a row is there.
  if (!*row || st->column_type(0) == db::ColType::Null) return std::int64_t{0};
  if (st->column_type(0) != db::ColType::Integer) return Error{std::string(damaged)};
  return st->int64(0);
}

constexpr std::string_view kSessionDamagedUser = "Error leyendo la sesión: el usuario guardado no es un número entero";
constexpr std::string_view kSessionDamagedEmpresa = "Error leyendo la sesión: la empresa guardada no es un número entero";

// The never-failing readers take a failed read and a damaged value alike for
// no session: their callers only ask whether someone is signed in.
std::int64_t session_column(db::Conn& c, std::string_view sql, std::string_view damaged) {
  // The error's text is dropped here; a caller that must tell a failed read from "nobody" needs
  // the read_ forms.
  auto value = checked_session_column(c, sql, damaged);
  return value.ok() ? *value : 0;
}

}  // namespace

std::int64_t current_user_id(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) return lan->user_id;
  return session_column(c, kSessionUserIdSql, kSessionDamagedUser);
}

std::int64_t current_empresa_id(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) return lan->empresa_id;
  return session_column(c, kSessionEmpresaIdSql, kSessionDamagedEmpresa);
}

Result<std::int64_t> read_current_user_id(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) return lan->user_id;
  return checked_session_column(c, kSessionUserIdSql, kSessionDamagedUser);
}

Result<std::int64_t> read_current_empresa_id(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) return lan->empresa_id;
  return checked_session_column(c, kSessionEmpresaIdSql, kSessionDamagedEmpresa);
}

// For a LAN request row_read stays false and row_empresa_id empty. Locally row_read becomes true
// once the query ran, even if it found no row, so it doesn't prove that anyone is signed in.
Result<RequestSession> read_request_session(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) return RequestSession{lan->user_id, lan->empresa_id, std::nullopt, false};
  constexpr std::string_view kSessionReadContext = "Error leyendo la sesión";
  auto st = c.prepare("SELECT user_id, empresa_id FROM auth_session WHERE id = 1");
  if (!st.ok()) return db::db_error(kSessionReadContext, st.error());
  auto row = st->step();
  if (!row.ok()) return db::db_error(kSessionReadContext, row.error());
  RequestSession session;
  session.row_read = true;
  if (!*row) return session;
  // Each column as checked_session_column reads it, the user's first.
  const auto column = [&](int col, std::string_view damaged) -> Result<std::optional<std::int64_t>> {
    if (st->column_type(col) == db::ColType::Null) return std::optional<std::int64_t>{};
    if (st->column_type(col) != db::ColType::Integer) return Error{std::string(damaged)};
    return std::optional<std::int64_t>{st->int64(col)};
  };
  // TRY returns at the first damaged column, so a row with both damaged reports the user's. A row
  // holding user 5 and a NULL company gives user_id 5, row_empresa_id empty and empresa_id 0.
  session.user_id = TRY(column(0, kSessionDamagedUser)).value_or(0);
  session.row_empresa_id = TRY(column(1, kSessionDamagedEmpresa));
  session.empresa_id = session.row_empresa_id.value_or(0);
  return session;
}

Result<std::optional<std::int64_t>> request_empresa_id(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) {
    // 0 is the LAN session's mark for no company; it becomes an empty optional so that a write
    // can't take it for a real one.
    if (lan->empresa_id == 0) return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{lan->empresa_id};
  }
  return db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la sesión", kSessionEmpresaIdSql);
}

// A request without a LAN session carries an empty set, so every name is refused. Locally the
// EXISTS clause brings the count to 0 when the session row is missing, even if the permission is
// enabled.
Result<bool> has_permission(const RequestCtx& ctx, db::Conn& c, std::string_view name) {
  if (const auto* lan = ctx.lan_session()) return lan->permissions.count(std::string(name)) > 0;
  const auto granted = TRY(db::query_value<std::int64_t>(
      c, "Error leyendo los permisos",
      "SELECT COUNT(*) FROM permissions WHERE name = ?1 AND enabled = 1 "
      "AND EXISTS (SELECT 1 FROM auth_session WHERE id = 1)",
      name));
  return granted.value_or(0) > 0;
}

Result<bool> row_in_record_view(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                std::string_view local_id, std::string_view id_column) {
  if (TRY(has_permission(ctx, c, "record_view"))) return true;
  // Table and column names can't be bound as parameters, so they are spliced into the text and
  // must come from the program. The id is bound as ?1.
  std::string sql = "SELECT user_id FROM ";
  sql.append(table).append(" WHERE ").append(id_column).append(" = ?1");
  const auto owner = TRY(db::query_value<std::int64_t>(c, "Error leyendo el registro", sql, std::string(local_id)));
  // The acting user is read only when an owner was found. Owner 7 is in view for user 7 and out of
  // view for user 8.
  return !owner || *owner == TRY(read_current_user_id(ctx, c));
}

// An empty optional means "don't narrow", while 0 is still a value: without a session the list is
// narrowed to user 0, not opened to everyone.
Result<std::optional<std::int64_t>> record_view_owner(const RequestCtx& ctx, db::Conn& c) {
  if (TRY(has_permission(ctx, c, "record_view"))) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{TRY(read_current_user_id(ctx, c))};
}

// A LAN session may itself hold no device id, so an empty answer doesn't prove the request is
// local; is_lan() does.
std::optional<std::string> current_terminal_device_id(const RequestCtx& ctx) {
  if (const auto* lan = ctx.lan_session()) return lan->device_id;
  return std::nullopt;
}

}  // namespace mq
