// The questions every command body asks about its request. The caller holds
// the database lock. current_user_id and current_empresa_id never fail: what
// cannot be read is 0. A caller that writes the user or the company, builds
// a fiscal key from it or answers from it uses the read_ forms, which fail on
// a database error, as the permission question does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/command/request_ctx.hpp"

namespace mq {
namespace db { class Conn; }

// The acting user; 0 when none can be read.
std::int64_t current_user_id(const RequestCtx& ctx, db::Conn& c);
// The company of the request; 0 when none can be read.
std::int64_t current_empresa_id(const RequestCtx& ctx, db::Conn& c);
// The same two, where 0 means only "no session": a database error is
// answered as "Error leyendo la sesión: " and the engine's text, and a stored
// value that is not an integer is refused ("Error leyendo la sesión: el
// usuario guardado no es un número entero").
Result<std::int64_t> read_current_user_id(const RequestCtx& ctx, db::Conn& c);
Result<std::int64_t> read_current_empresa_id(const RequestCtx& ctx, db::Conn& c);
// Both of them, checked in that order, from one read of the session row for
// a command that asks both; with the row's own company (none when the row or
// its value is missing), which a terminal's request leaves unread.
struct RequestSession {
  std::int64_t user_id = 0;
  std::int64_t empresa_id = 0;
  std::optional<std::int64_t> row_empresa_id;
  bool row_read = false;
};
Result<RequestSession> read_request_session(const RequestCtx& ctx, db::Conn& c);
// The company of the request for a write that must never fall back to
// company 0: the LAN session's company (none for a request without a
// session), else the session row's; none without a row. A database error is
// answered as the engine's error, for the caller to word.
Result<std::optional<std::int64_t>> request_empresa_id(const RequestCtx& ctx, db::Conn& c);
// Exact, case-sensitive name. Locally a grant needs an enabled row in
// `permissions` and a signed-in session row: without a session nobody holds
// any permission. A database error is answered as "Error leyendo los
// permisos: " and the engine's text, never as a permission refused.
Result<bool> has_permission(const RequestCtx& ctx, db::Conn& c, std::string_view name);
// A row read by id is seen as the lists show rows: with `record_view` every
// user's, else only the acting user's own. False for a row of `table`
// (a name of the program's, with the owner in `user_id`) whose owner is
// another; an unknown id is in view, for the command to answer as unknown.
// `id_column` names the table's id where it is not `local_id`.
Result<bool> row_in_record_view(const RequestCtx& ctx, db::Conn& c, std::string_view table,
                                std::string_view local_id, std::string_view id_column = "local_id");
// The user a list of records is narrowed to: none with `record_view`, else
// the acting user, as `row_in_record_view` sees one row.
Result<std::optional<std::int64_t>> record_view_owner(const RequestCtx& ctx, db::Conn& c);
// The terminal a LAN request came from; absent for the local page.
std::optional<std::string> current_terminal_device_id(const RequestCtx& ctx);

}  // namespace mq
