// The desktop's offline switch: stored here first, then told to the cloud.
#include "cloud/base_url.hpp"
#include "cloud/http_client.hpp"
#include "cloud/url.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/company/bootstrap/operations.hpp"
#include "commands/company/company/company.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/time/rfc3339.hpp"

namespace mq::bootstrap {

Result<void> set_desktop_offline_mode(const RequestCtx& ctx, db::Database& db, bool enabled) {
  const std::string now = time::now_rfc3339();
  std::optional<std::string> token;
  std::string base_url;
  {
    auto guard = db.lock();
    TRY(company::require_setting_system(ctx, guard.conn()));
    // Read before the write: a refused read leaves the flag as it was.
    token = TRY(auth::read_cloud_access_token(guard.conn()));
    base_url = TRY(cloud::resolve_cloud_base_url(guard.conn()));
    TRY(db::execute(guard.conn(), "Error guardando el modo sin conexión",
                    "INSERT OR REPLACE INTO app_meta (key, value, updated_at) "
                    "VALUES ('desktop_offline_mode', ?1, ?2)",
                    enabled ? "1" : "0", now));
  }
  if (!token) return success();
  auto request = cloud::json_request(cloud::Method::Post, cloud::cloud_url(base_url, "/set-offline-mode"),
                                     json::Json{{"enabled", enabled}});
  request.bearer = cloud::BearerToken{*token, base_url};
  // The cloud learns the flag again from the next status call or import:
  // its answer, or the lack of one, changes nothing here.
  (void)cloud::shared_http_client().send(request);
  return success();
}

}  // namespace mq::bootstrap
