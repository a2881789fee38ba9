#include "commands/auth/auth.hpp"
#include "commands/support/support.hpp"
#include "cloud/base_url.hpp"
#include "core/command/request_ctx.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/utf8.hpp"
#include "device_identity/device_identity.hpp"
#include "support_keys/support_keys.hpp"

namespace mq::support {

std::optional<support_keys::SupportContext> current_support_context(db::Database& db) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const auto role = db::query_value<std::string>(c, "Error leyendo el rol", "SELECT value FROM app_meta WHERE key = ?1",
                                                 "device_role");
  if (role.ok() && *role && **role == "terminal") return std::nullopt;
  support_keys::SupportContext ctx;
  ctx.empresa_id = current_empresa_id(RequestCtx::local(), c);
  if (ctx.empresa_id < 1) return std::nullopt;
  const std::string file = c.file_name();
  if (!text::is_utf8(file)) return std::nullopt;
  ctx.db_path = file;
  // A failing device identity must not stop support work: the start-up's
  // published id stands in, or a random one for this context only.
  auto device = device_identity::get_or_create_device_id(c);
  ctx.device_id = device.ok() && *device ? **device : device_identity::new_uuid_string();
  ctx.base_url = cloud::resolve_cloud_base_url(c);
  auto entry = support_keys::support_key_for_company(db.data_dir(), ctx.empresa_id);
  if (entry.ok() && *entry && (*entry)->device_id == ctx.device_id &&
      support_keys::same_cloud_address((*entry)->base_url, ctx.base_url)) {
    ctx.support_key = (*entry)->key;
    ctx.support_key_confirmed = (*entry)->confirmed;
  }
  ctx.access_token = auth::load_cloud_access_token(c);
  ctx.data_dir = db.data_dir();
  return ctx;
}

bool support_context_unchanged(db::Database& db, const support_keys::SupportContext& saved) {
  const auto now = current_support_context(db);
  return now && support_keys::support_context_eq(*now, saved);
}

}  // namespace mq::support
