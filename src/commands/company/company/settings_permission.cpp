/*
 * Decides who may change the company settings and whether the first set-up is still pending. The
 * permission checks return success or a refusal, and pass read errors on. The set-up state comes
 * from two places, a done marker in app_meta and a pending flag in the company's JSON, and the
 * marker wins.
 */
#include "commands/company/company/settings_permission.hpp"

#include "core/command/session.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/json/json.hpp"

namespace mq::company {

Result<void> require_setting_system(const RequestCtx& ctx, db::Conn& c) {
  if (!TRY(has_permission(ctx, c, "setting_system"))) {
    return Error{"No tienes permiso para modificar la configuración de la empresa."};
  }
  return success();
}

// Only active users count, so a table holding none but inactive ones also lets the change through.
Result<void> require_setting_system_unless_no_users(const RequestCtx& ctx, db::Conn& c) {
  if (TRY(has_permission(ctx, c, "setting_system"))) return success();
  const bool any_user = TRY(
      db::query_exists(c, "Error leyendo los usuarios", "SELECT 1 FROM desktop_users WHERE is_active = 1"));
  if (!any_user) return success();
  return Error{"No tienes permiso para modificar la configuración de la empresa."};
}

}  // namespace mq::company

namespace mq::company::detail {

namespace {

constexpr std::string_view kSetUpReadContext = "Error leyendo la configuración inicial";

Result<bool> setup_marked_done(db::Conn& c) {
  const auto done = TRY(
      db::query_value<std::string>(c, kSetUpReadContext, "SELECT value FROM app_meta WHERE key = 'initial_setup_done'"));
  return done == "1";
}

Result<bool> setup_flagged_pending(db::Conn& c) {
  const auto stored =
      TRY(db::query_value<std::string>(c, kSetUpReadContext, "SELECT global_permissions_json FROM companies LIMIT 1"));
  // A missing value is read as an empty object. Text that is not a JSON object, or a flag that is
  // not a boolean, such as "true" in quotes, counts as not pending.
  auto parsed = json::parse(stored.value_or("{}"));
  if (!parsed.ok() || !parsed->is_object()) return false;
  const auto member = parsed->find("initial_setup_pending");
  return member != parsed->end() && member->is_boolean() && member->get<bool>();
}

}  // namespace

Result<bool> setup_pending(db::Conn& c) {
  if (TRY(setup_marked_done(c))) return false;
  return setup_flagged_pending(c);
}

// Unlike setup_pending, this never reports an error: if the marker cannot be read the flag still
// decides, and if the flag cannot be read the answer is false.
bool setup_pending_or_not(db::Conn& c) {
  const auto done = setup_marked_done(c);
  if (done.ok() && *done) return false;
  const auto pending = setup_flagged_pending(c);
  return pending.ok() && *pending;
}

}  // namespace mq::company::detail
