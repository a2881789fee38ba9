// The page's view of the local error log. Both commands read through the
// shared connection and never touch the log's writer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/support/diagnostics/records.hpp"
#include "core/result.hpp"
#include "error_log/error_log.hpp"

namespace mq::db { class Database; }

namespace mq::diagnostics {

// A sum or the newest local time that cannot be read is answered as
// "Error leyendo el registro de errores: …", never as 0 or null.
Result<ErrorLogSummary> summarize_error_log(db::Database& db, const error_log::ErrorLogCounters& counters);
Result<ErrorLogSummary> error_log_summary(db::Database& db);

// Newest first; 100 rows without a limit, otherwise the limit held to 1..300.
Result<std::vector<ErrorLogEntry>> list_error_events(db::Database& db, std::optional<std::int64_t> limit);

// A consistent copy of the open company database into the data folder's
// "backups" as "respaldo_db_<local %Y%m%d_%H%M%S>.db" (a copy of the same
// second replaces it), the folder then opened; answers the file name.
// "Error creando carpeta de respaldos: …", "Error exportando base de datos: …".
Result<std::string> export_database_diagnostics(db::Database& db);

// The sync report of the signed-in company as "reporte_sync_<local
// %Y%m%d_%H%M%S>.txt" (0600) in the data folder's private "soporte", the
// folder then opened; answers the file name. "Error creando carpeta de
// soporte: …", "Error guardando reporte de sincronización: …".
Result<std::string> export_sync_report(db::Database& db);

// write_support_bundle (support_bundle.hpp) of the texts read now, as a command.
Result<std::string> export_support_bundle(db::Database& db);

// Writes a support bundle, files a short report with the cloud (4 s, no
// credential; an unreachable cloud only makes `cloud_reported` false) and
// opens the support chat with the message typed. Refused only when the
// database cannot be read; a bundle that cannot be written travels as its
// "error_bundle_<error>.txt" name.
Result<VersionErrorReport> report_version_error(db::Database& db, std::optional<std::string> user_comment);

// Removes the temporary files (".tmp") of writes cut off in the data
// folder's "soporte": the exports there are written to a temporary name and
// renamed, and a kill or a failed removal leaves the partial file. Each
// removal is logged; one that fails is logged and left.
void remove_interrupted_exports(const std::filesystem::path& data_dir);

}  // namespace mq::diagnostics
