#include "cloud/base_url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/support/support/support.hpp"
#include "core/command/request_ctx.hpp"
#include "core/command/session.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/text/utf8.hpp"
#include "device_identity/device_identity.hpp"
#include "remote_support/support_keys.hpp"

namespace mq::support {

std::optional<remote_support::SupportContext> current_support_context(db::Database& db) {
  auto guard = db.lock();
  db::Conn& c = guard.conn();
  const auto role = db::query_value<std::string>(c, "Error leyendo el rol", "SELECT value FROM app_meta WHERE key = ?1",
                                                 "device_role");
  // A role that cannot be read may be a terminal's: no context.
  if (!role.ok() || (*role && **role == "terminal")) return std::nullopt;
  remote_support::SupportContext ctx;
  const auto empresa = read_current_empresa_id(RequestCtx::local(), c);
  if (!empresa.ok() || *empresa < 1) return std::nullopt;
  ctx.empresa_id = *empresa;
  const std::string file = c.file_name();
  if (!text::is_utf8(file)) return std::nullopt;
  ctx.db_path = file;
  // Without this device's stored id there is no context: a stand-in id
  // would register a support key for a device that does not exist.
  auto device = device_identity::get_or_create_device_id(c);
  // Nor without the cloud address and token as stored: the default address
  // would register the key with another cloud.
  auto base = cloud::resolve_cloud_base_url(c);
  auto token = auth::read_cloud_access_token(c);
  if (!device.ok() || !*device || !base.ok() || !token.ok()) return std::nullopt;
  ctx.device_id = **device;
  ctx.base_url = std::move(base).value();
  auto entry = remote_support::support_key_for_company(db.data_dir(), ctx.empresa_id);
  if (entry.ok() && *entry && (*entry)->device_id == ctx.device_id &&
      remote_support::same_cloud_address((*entry)->base_url, ctx.base_url)) {
    ctx.support_key = (*entry)->key;
    ctx.support_key_confirmed = (*entry)->confirmed;
  }
  ctx.access_token = std::move(token).value();
  ctx.data_dir = db.data_dir();
  return ctx;
}

bool support_context_unchanged(db::Database& db, const remote_support::SupportContext& saved) {
  const auto now = current_support_context(db);
  return now && remote_support::support_context_eq(*now, saved);
}

}  // namespace mq::support
