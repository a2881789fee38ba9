// Looking for a newer version and installing it.
#include <cstdint>

#include "commands/support/rollback/rollback.hpp"
#include "commands/support/update_checks/operations.hpp"
#include "core/db/database.hpp"
#include "core/log/log.hpp"
#include "core/version.hpp"
#include "updater/events.hpp"
#include "updater/updater.hpp"

namespace mq {
namespace {

// Shared by each log line here, so the check and the install appear under one target.
constexpr std::string_view kUpdaterLogTarget = "app_lib::updater";

}  // namespace

// Answers nullopt both when the updater has no offer and when the offer is blocked by a rollback;
// only the log line tells the two apart. Any failed step, from the headers to the blacklist read,
// is returned as an error and never as "no update".
Result<std::optional<UpdateCheckAnswer>> check_update(db::Database& db) {
  const auto updater = TRY(updater::Updater::build(TRY(update_request_headers(db))));
  const auto offer = TRY(updater.check());
  if (!offer) return std::optional<UpdateCheckAnswer>();
  {
    // The read guard is taken only after updater.check() has answered and is dropped with this
    // block, so this function holds no guard during the check.
    auto guard = TRY(db.read());
    const auto blacklisted = TRY(rollback_meta_read(guard.conn(), "rollback_blacklisted_version"));
    // The blacklisted version blocks itself and everything older. With 2.3.0 blacklisted, offers
    // of 2.2.9 and 2.3.0 are hidden, while 2.3.1 passes.
    if (blacklisted && !is_version_newer(offer->version, *blacklisted)) {
      log::info(kUpdaterLogTarget, "[updater] versión v{} ignorada por estar en lista negra tras rollback (v{})",
                offer->version, *blacklisted);
      return std::optional<UpdateCheckAnswer>();
    }
  }
  return std::optional<UpdateCheckAnswer>(
      UpdateCheckAnswer{offer->version, offer->current_version, offer->notes});
}

Result<std::optional<UpdateDownloadAnswer>> download_and_install_update(db::Database& db) {
  const auto updater = TRY(updater::Updater::build(TRY(update_request_headers(db))));
  auto checked = updater.check();
  // Tested by hand instead of with TRY so that the failure reaches the log before it is returned.
  if (!checked.ok()) {
    log::error(kUpdaterLogTarget, "[updater] fallo consultando el manifest: {}", checked.error().message);
    return checked.error();
  }
  // A reference into `checked`, which must therefore stay alive until the install call below has
  // used the offer.
  const auto& offer = checked.value();
  if (!offer) {
    log::info(kUpdaterLogTarget, "[updater] sin actualizacion disponible (instalada {}).", kRunningVersion);
    auto guard = TRY(db.read());
    // The latest version here is the one stored in the database, since the check returned no offer
    // to take it from.
    return std::optional<UpdateDownloadAnswer>(UpdateDownloadAnswer{
        .outcome = "up_to_date",
        .current_version = std::string(kRunningVersion),
        .latest_version = TRY(rollback_meta_read(guard.conn(), "update_latest_version")),
    });
  }
  log::info(kUpdaterLogTarget, "[updater] actualizacion encontrada: v{} (instalada {}). Descargando...", offer->version,
            offer->current_version);
  // Must come before the install: it is given the version still running, the one a rollback would
  // return to.
  archive_installer_for_rollback(db, kRunningVersion);

  std::uint64_t downloaded = 0;
  bool first = true;
  // `length` is the size of one chunk, so the running sum is what gets reported: chunks of 1,000
  // and 500 bytes emit 1,000 and then 1,500. The total is sent as null while the size is unknown.
  // Both counters are captured by reference, so the callback must not outlive this call.
  const auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    if (first) {
      log::info(kUpdaterLogTarget, "[updater] descarga iniciada (tamano: {})",
                total ? std::to_string(*total) : std::string("desconocido"));
      first = false;
    }
    downloaded += length;
    updater::emit_update_event("update://progress",
                               {{"downloaded", downloaded},
                                {"total", total ? json::Json(*total) : json::Json(nullptr)}});
  };
  const auto on_downloaded = [] {
    log::info(kUpdaterLogTarget, "[updater] descarga completa; verificando firma e instalando...");
  };
  auto installed = updater.download_and_install(*offer, on_chunk, on_downloaded);
  if (!installed.ok()) {
    log::error(kUpdaterLogTarget, "[updater] fallo descargando/instalando: {}", installed.error().message);
    return installed.error();
  }
  log::info(kUpdaterLogTarget, "[updater] instalacion lanzada; reiniciando la app.");
  // Emitted before the restart, because a successful restart ends this program and nothing after
  // it would reach the page.
  updater::emit_update_event("update://installed", json::Json::object());
  // A failed restart is returned as an error even though the install step has already succeeded.
  TRY(updater::restart_through_current_link());
  return std::optional<UpdateDownloadAnswer>();
}

}  // namespace mq
