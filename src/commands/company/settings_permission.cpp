/*
 * Refuses company settings changes without the needed permission, and separately answers whether
 * the first set-up is still open. The two functions do not call each other; both work on the
 * connection their caller passes in.
 */
#include "commands/company/settings_permission.hpp"

#include "core/db/conn.hpp"
#include "core/json/json.hpp"
#include "session_ctx/session.hpp"

namespace mq::company {

Result<void> require_setting_system(const RequestCtx& ctx, db::Conn& c) {
  if (!has_permission(ctx, c, "setting_system")) {
    return Error{"No tienes permiso para modificar la configuración de la empresa."};
  }
  return success();
}

}  // namespace mq::company

namespace mq::company::detail {

bool setup_pending(db::Conn& c) {
  // Only a stored "1" settles the matter here. A missing row, a NULL, another value or a failed
  // query falls through to the company's JSON flag.
  if (auto done = c.prepare("SELECT value FROM app_meta WHERE key = 'initial_setup_done'"); done.ok()) {
    auto row = done->step();
    if (row.ok() && *row && !done->is_null(0) && done->text(0) == "1") return false;
  }
  std::string text = "{}";
  if (auto perms = c.prepare("SELECT global_permissions_json FROM companies LIMIT 1"); perms.ok()) {
    auto row = perms->step();
    if (row.ok() && *row && !perms->is_null(0)) text = perms->text(0);
  }
  // Without a company row the text stays "{}", which gives false. The flag must be a JSON boolean:
  // a number 1 there also gives false.
  auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_object()) return false;
  const auto member = parsed->find("initial_setup_pending");
  return member != parsed->end() && member->is_boolean() && member->get<bool>();
}

}  // namespace mq::company::detail
