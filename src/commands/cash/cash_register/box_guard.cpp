// Who acts on the cash commands, whether cash control is on, and which box is
// the user's open one: the questions every money operation asks first.
#include "commands/cash/cash_register/operations.hpp"
#include "core/command/session.hpp"
#include "core/db/query.hpp"
#include "db/queries/row_record.hpp"
#include "device_identity/device_identity.hpp"

namespace mq::cash_register {

// A LAN context is answered from its own session alone, and any other context from the
// auth_session row with id 1. Both paths report a missing user as NotFound, and acting_box_user_id
// passes that error on unchanged.
Result<std::int64_t> current_box_user_id(const RequestCtx& ctx, db::Conn& c) {
  if (const auto* lan = ctx.lan_session()) {
    // A terminal without a session acts as nobody, never as this desktop's
    // signed-in user.
    if (lan->user_id >= 1) return lan->user_id;
    return Error{"Sin sesion activa", ErrorKind::NotFound};
  }
  const auto user = TRY(db::query_value<std::int64_t>(c, "Error leyendo la sesión",
                                                      "SELECT user_id FROM auth_session WHERE id = 1"));
  if (!user) return Error{"Sin sesion activa", ErrorKind::NotFound};
  return *user;
}

// A false answer from the record view gets the same text as a missing box, so the message does not
// tell a hidden box from an absent one.
Result<void> require_box_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view box_local_id) {
  if (!TRY(row_in_record_view(ctx, c, "boxes_local", box_local_id))) return Error{"Caja no encontrada"};
  return success();
}

// A given id wins and is returned without reading any session; only without one can this fail.
Result<std::int64_t> acting_box_user_id(const RequestCtx& ctx, db::Conn& c, std::optional<std::int64_t> given) {
  if (given) return *given;
  return current_box_user_id(ctx, c);
}

Result<bool> cash_control_enabled(db::Conn& c) {
  const auto control = TRY(db::query_value<std::int64_t>(c, "Error leyendo el control de caja",
                                                         "SELECT control_caja FROM settings_snapshot WHERE id = 1"));
  // A missing settings row counts as control off, so nobody is asked to open a box until the
  // setting exists.
  return control.has_value() && static_cast<std::int32_t>(*control) != 0;
}

// An empty optional means the user has no open box and is not an error. The deletion test is
// needed because deleting a box leaves its status alone.
Result<std::optional<OpenBox>> find_open_box(db::Conn& c, std::int64_t user_id) {
  constexpr std::string_view kContext = "Error buscando la caja abierta";
  auto st = c.prepare(
      "SELECT local_id, remote_id, opening_amount, opened_at FROM boxes_local "
      "WHERE status = 0 AND user_id = ?1 AND deleted_at IS NULL ORDER BY opened_at DESC LIMIT 1");
  if (!st.ok()) return db::db_error(kContext, st.error());
  st->bind(1, user_id);
  auto row = st->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row) return std::optional<OpenBox>{};
  // The record is read from the statement's current row, so this must follow the successful step.
  auto box = db::read_current_record<OpenBox, db::ColumnKinds::Converted>(*st);
  if (!box.ok()) return db::db_error(kContext, box.error());
  return std::optional<OpenBox>{std::move(box).value()};
}

// An empty result means that cash control is off, not that the box is missing. The boxes are then
// not looked at, so an open one is not returned either, unlike in require_open_box_ids.
Result<std::optional<std::string>> require_open_box(db::Conn& c, std::int64_t user_id, std::string_view action) {
  if (!TRY(cash_control_enabled(c))) return std::optional<std::string>{};
  const auto box = TRY(find_open_box(c, user_id));
  if (!box) return Error{"Debe abrir la caja antes de " + std::string(action)};
  return std::optional<std::string>{box->local_id};
}

// Without an open box both ids keep their defaults, and require_open_box_ids_under tests local_id
// to notice it.
Result<OpenBoxIds> current_open_box_ids(db::Conn& c, std::int64_t user_id) {
  const auto box = TRY(find_open_box(c, user_id));
  if (!box) return OpenBoxIds{};
  return OpenBoxIds{box->local_id, box->remote_id};
}

Result<OpenBoxIds> require_open_box_ids(db::Conn& c, std::int64_t user_id, std::string_view action) {
  // The setting is read before the box, so a failure there ends the call first.
  return require_open_box_ids_under(c, user_id, action, TRY(cash_control_enabled(c)));
}

// The box is looked up whatever the setting is. With control off an open box is still reported,
// and having none gives empty ids instead of an error.
Result<OpenBoxIds> require_open_box_ids_under(db::Conn& c, std::int64_t user_id, std::string_view action,
                                              bool cash_control) {
  OpenBoxIds box = TRY(current_open_box_ids(c, user_id));
  if (cash_control && !box.local_id) return Error{"Debe abrir la caja antes de " + std::string(action)};
  return box;
}

Result<std::string> box_event_device_id(db::Conn& c) {
  auto stored = device_identity::read_device_id(c);
  if (!stored.ok()) return db::db_error("Error leyendo la identidad del dispositivo", stored.error());
  if (*stored) return **stored;
  // The new id is only returned, not stored here, so without a stored identity each call gives a
  // different one.
  return device_identity::new_uuid_string();
}

}  // namespace mq::cash_register
