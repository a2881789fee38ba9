// What the page shows about the running version and the way back, and the
// check that refuses going back too far.
#include <fmt/format.h>

#include <system_error>

#include "commands/support/rollback/operations.hpp"
#include "commands/support/rollback/probation.hpp"
#include "commands/support/rollback/rollback.hpp"
#include "core/db/database.hpp"
#include "core/db/query.hpp"
#include "core/version.hpp"

namespace mq {

Result<std::optional<std::string>> rollback_compat_warning(db::Conn& c, std::string_view target_version) {
  // Versions before this one do not know deleted payments.
  if (!is_version_newer("0.3.93", target_version)) return std::optional<std::string>{};
  if (!TRY(db::query_exists(c, "Error comprobando la versión anterior",
                            "SELECT 1 FROM payment_sales WHERE deleted_at IS NOT NULL"))) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{fmt::format(
      "La versión {} no reconoce pagos eliminados y descuadraría la caja. Actualiza en lugar de volver "
      "atrás o contacta a soporte.",
      target_version)};
}

namespace {

// The stored count, or 1 when it is absent or cannot be read.
std::int64_t shown_error_count(db::Conn& c) {
  const auto count = stored_error_count(c);
  return count.ok() && count->has_value() ? **count : 1;
}

}  // namespace

Result<VersionHealth> get_version_health_status(db::Database& db) {
  auto guard = TRY(db.read());
  db::Conn& c = guard.conn();
  VersionHealth health;
  health.current_version = std::string(kRunningVersion);
  health.previous_version = TRY(rollback_meta_read(c, "rollback_previous_version"));
  health.previous_installer_path = TRY(rollback_meta_read(c, "rollback_previous_installer_path"));
  // The file that a rollback would start: rebuilt from the version, never
  // the stored path.
  if (health.previous_installer_path && health.previous_version) {
    const auto archived = archived_program_path(db.data_dir(), *health.previous_version);
    std::error_code ec;
    // Only shown: a check that cannot run does not hide the way back; the
    // rollback itself runs it again and stops on a failure.
    const auto warning = rollback_compat_warning(c, *health.previous_version);
    health.has_previous_installer =
        archived && std::filesystem::exists(*archived, ec) && !(warning.ok() && warning->has_value());
  }
  const auto probation = in_probation(c);
  health.is_in_probation = probation.ok() && *probation;
  health.probation_expires_at = TRY(rollback_meta_read(c, "rollback_probation_expires_at"));
  health.blacklisted_version = TRY(rollback_meta_read(c, "rollback_blacklisted_version"));
  if (TRY(rollback_meta_read(c, "rollback_error_banner_active")) == "1") {
    health.banner = ErrorBanner{
        .active = true,
        .message = TRY(rollback_meta_read(c, "rollback_error_banner_msg"))
                       .value_or("Se detectaron errores en el funcionamiento de esta versión."),
        .timestamp = TRY(rollback_meta_read(c, "rollback_error_banner_ts")).value_or(""),
        .error_count = shown_error_count(c),
    };
  }
  health.support_phone =
      TRY(rollback_meta_read(c, "support_whatsapp_phone")).value_or(std::string(kDefaultSupportPhone));
  return health;
}

}  // namespace mq
