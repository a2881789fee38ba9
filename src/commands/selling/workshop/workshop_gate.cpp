// The module gate and the steps every workshop command begins with.
#include <nlohmann/json.hpp>

#include "commands/selling/workshop/operations.hpp"
#include "core/command/session.hpp"
#include "core/command/table.hpp"
#include "core/db/query.hpp"
#include "core/text/ascii_case.hpp"

namespace mq::workshop {

namespace {

// Anything but a JSON array of strings counts as no type at all.
bool types_name_workshop(const std::string& type_company_json) {
  // With exceptions switched off by the last argument, malformed text parses to a discarded value.
  // That value is not an array, so the next line refuses it.
  const auto types = nlohmann::json::parse(type_company_json, nullptr, false);
  if (!types.is_array()) return false;
  bool found = false;
  for (const auto& type : types) {
    // A match does not end the loop, because a later element that is not a string voids the whole
    // list: ["Talleres", 5] gives false, while ["Talleres", "otro"] gives true.
    if (!type.is_string()) return false;
    if (text::ascii_lower(type.get_ref<const std::string&>()) == "talleres") found = true;
  }
  return found;
}

}  // namespace

Result<void> require_workshop_module(db::Conn& c) {
  const auto types = TRY(db::query_value<std::string>(
      c, "Error leyendo los módulos de la empresa",
      "SELECT COALESCE(type_company_json, '[]') FROM auth_session WHERE id = 1"));
  // COALESCE covers a null column and value_or covers a missing session row. Both end as an empty
  // list, which is refused like a company without the module.
  const std::string text = types.value_or("[]");
  if (!types_name_workshop(text)) return Error{"El módulo de taller no está disponible para esta empresa."};
  return success();
}

// The session before the right: nobody is told there is no session.
Result<std::int64_t> enter_workshop(const RequestCtx& ctx, db::Conn& c, std::string_view permission) {
  // The checks run from module to session to permission, and the first one that fails decides the
  // message. Callers that get a value back hold a company id above zero.
  TRY(require_workshop_module(c));
  const std::int64_t empresa_id = TRY(read_current_empresa_id(ctx, c));
  if (empresa_id <= 0) return Error{"Sin sesion activa"};
  if (!TRY(has_permission(ctx, c, permission))) return Error{"No tienes permiso para esta acción."};
  return empresa_id;
}

Result<void> require_work_order_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view) {
  if (!TRY(has_permission(ctx, c, "work_orders_view"))) return Error{"No tienes permiso para esta acción."};
  return success();
}

Result<void> require_work_order_image_in_view(const RequestCtx& ctx, db::Conn& c, std::string_view image_local_id) {
  // The query leads from the image to its work order, and the order's own check is passed along as
  // the decision, so a change to that rule reaches images too.
  return command::decide_by_parent(ctx, c, image_local_id, "Error leyendo imagen",
                                   "SELECT work_order_local_id FROM work_order_images_local WHERE local_id = ?1",
                                   require_work_order_in_view);
}

}  // namespace mq::workshop
