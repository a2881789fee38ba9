// The stored order-taking rights of a user and a pulled order's
// presentation. Unreadable stored text means "nothing stored"; a failed read
// is an error.
#include <optional>
#include <string>

#include "commands/restaurant/restaurant/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "core/json/decode.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::restaurant {

namespace {

// The stored text as a JSON object, when it is one.
std::optional<json::Json> stored_object(const std::optional<std::string>& text) {
  // Whitespace-only text counts as nothing stored, like an absent value, text that does not parse
  // and JSON that is an array or a scalar. Callers get the same nullopt for all of these.
  if (!text || text::trim_unicode_space(*text).empty()) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// The acting user's stored text: the terminal user's own row inside a LAN
// session, else the signed-in session's.
struct StoredContextText {
  // Tells a missing row from a row whose column is NULL. Both leave text empty, but only the
  // missing row can make check_order_right refuse.
  bool row = false;
  std::optional<std::string> text;
};
Result<StoredContextText> acting_user_context_text(const RequestCtx& ctx, db::Conn& c) {
  auto st = TRY(c.prepare(ctx.lan_session()
                              ? "SELECT orders_context_json FROM desktop_users WHERE remote_id=?1 AND empresa_id=?2"
                              : "SELECT orders_context_json FROM auth_session WHERE id=1"));
  // Repeats the test that chose the SQL, because the auth_session statement has no parameters to
  // bind.
  if (const LanSessionContext* lan = ctx.lan_session()) {
    st.bind(1, lan->user_id);
    st.bind(2, lan->empresa_id);
  }
  if (!TRY(st.step())) return StoredContextText{};
  return StoredContextText{true, st.opt_text(0)};
}

}  // namespace

// Reads the signed-in session's row whatever the caller's context is, since no RequestCtx comes
// in. Text that is an object but does not decode also gives none rather than an error.
Result<std::optional<OrdersContext>> load_orders_context(db::Conn& c) {
  const auto text =
      TRY(db::query_value<std::string>(
          c, "Error leyendo la sesión", "SELECT orders_context_json FROM auth_session WHERE id=1"));
  const auto object = stored_object(text);
  if (!object) return std::optional<OrdersContext>{};
  auto context = json::decode<OrdersContext>(*object);
  if (!context.ok()) return std::optional<OrdersContext>{};
  return std::optional<OrdersContext>{std::move(*context)};
}

// Company 7 and sale "abc" give the key "order_presentation:7:abc", the same shape that
// order_cards_sql builds in SQL. The result may be JSON of any kind, so a caller must test for an
// object before looking up a member.
Result<json::Json> read_order_presentation(db::Conn& c, std::int64_t empresa_id, std::string_view sale_local_id) {
  const std::string key = "order_presentation:" + std::to_string(empresa_id) + ":" + std::string(sale_local_id);
  const auto text = TRY(db::query_value<std::string>(
      c, "Error leyendo la presentación de la orden", "SELECT value FROM app_meta WHERE key=?1", key));
  if (!text) return json::Json(nullptr);
  auto parsed = json::parse(*text);
  if (!parsed.ok()) return json::Json(nullptr);
  return std::move(*parsed);
}

// Refuses only on an explicit boolean false under the key. No stored object, an absent key or a
// value of another kind, such as 0 or "false", lets the action through.
Result<void> check_order_right(const RequestCtx& ctx, db::Conn& c, const OrderRight& right) {
  const auto stored = acting_user_context_text(ctx, c);
  // The failed read is tested first, so stored is dereferenced only when it holds a value.
  if (!stored.ok() || (!stored->row && !right.missing_row_allows)) return Error{std::string(right.unreadable)};
  const auto object = stored_object(stored->text);
  if (!object) return {};
  const auto found = object->find(std::string(right.key));
  if (found != object->end() && found->is_boolean() && !found->get<bool>()) return Error{std::string(right.refusal)};
  return {};
}

Result<void> check_can_edit_orders(const RequestCtx& ctx, db::Conn& c) {
  // The closing true lets a user without a stored row edit orders; a failed read still refuses.
  return check_order_right(ctx, c,
                           {"can_edit_orders", "No se pudo comprobar el permiso para editar la orden.",
                            "No tienes permiso para editar la orden.", true});
}

Result<std::int64_t> order_company(const RequestCtx& ctx, db::Conn& c) {
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  // Company 0 marks shared rows in the order queries, so it must not pass as a caller's own
  // company.
  if (empresa_id == 0) return Error{"Sin sesion activa"};
  return empresa_id;
}

}  // namespace mq::restaurant
