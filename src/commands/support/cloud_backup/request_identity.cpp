// Who the backup requests speak for: the cloud address, this device, the
// session's company and the kept token.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/company/auth/auth.hpp"
#include "commands/support/cloud_backup/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::cloud_backup {

Result<std::string> device_id_or_new(db::Conn& c) { return cloud::current_device_id(c); }

Result<std::int64_t> session_company_id(db::Conn& c) {
  const auto id = TRY(db::query_value<std::int64_t>(c, "Error leyendo la empresa de la sesión",
                                                    "SELECT empresa_id FROM auth_session WHERE id = 1"));
  return id.value_or(0);
}

Result<CloudRequestIdentity> read_cloud_request_identity(db::Conn& c) {
  CloudRequestIdentity identity;
  identity.base_url = TRY(cloud::resolve_cloud_base_url(c));
  identity.device_id = TRY(device_id_or_new(c));
  identity.company_id = TRY(session_company_id(c));
  identity.token = TRY(auth::read_cloud_access_token(c));
  return identity;
}

}  // namespace mq::cloud_backup
