#include "cloud/support_report_context.hpp"

#include "cloud/base_url.hpp"
#include "core/db/conn.hpp"
#include "core/db/query.hpp"

namespace mq::cloud {

std::optional<SupportReportContext> support_report_context(db::Conn& c) {
  const auto empresa = db::query_value<std::int64_t>(
      c, "Error leyendo la empresa de la sesión", "SELECT empresa_id FROM auth_session WHERE id = 1");
  if (!empresa.ok() || !empresa.value() || *empresa.value() <= 0) return std::nullopt;
  const auto device = db::query_value<std::string>(
      c, "Error leyendo el identificador del equipo", "SELECT value FROM app_meta WHERE key='device_id'");
  // Without its cloud address the report has nowhere to go.
  auto base = resolve_cloud_base_url(c);
  if (!device.ok() || !device.value() || !base.ok()) return std::nullopt;
  SupportReportContext out;
  out.database_path = c.file_name();
  if (out.database_path.empty()) return std::nullopt;
  out.empresa_id = *empresa.value();
  out.device_id = *device.value();
  out.cloud_base_url = std::move(base).value();
  return out;
}

}  // namespace mq::cloud
