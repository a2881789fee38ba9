// Who the backup requests speak for: the cloud address, this device, the
// session's company and the kept token.
#include "cloud/base_url.hpp"
#include "cloud/device_id.hpp"
#include "commands/auth/auth.hpp"
#include "commands/cloud_backup/operations.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "device_identity/device_identity.hpp"

namespace mq::cloud_backup {

// Always answers an id: when the stored one cannot be had, a fresh UUID takes its place. It is not
// saved here, so two failing calls give two different ids.
std::string device_id_or_new(db::Conn& c) {
  auto id = cloud::current_device_id(c);
  return id.ok() ? std::move(id).value() : device_identity::new_uuid_string();
}

// A failed query and an empty value both give 0, so callers cannot tell them apart.
std::int64_t session_company_id(db::Conn& c) {
  const auto id = db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la sesión", "SELECT empresa_id FROM auth_session WHERE id = 1");
  return id.ok() ? id->value_or(0) : 0;
}

// Reads all four values through the caller's one connection and reports no error itself.
CloudRequestIdentity read_cloud_request_identity(db::Conn& c) {
  CloudRequestIdentity identity;
  identity.base_url = cloud::resolve_cloud_base_url(c);
  identity.device_id = device_id_or_new(c);
  identity.company_id = session_company_id(c);
  identity.token = auth::load_cloud_access_token(c);
  return identity;
}

}  // namespace mq::cloud_backup
