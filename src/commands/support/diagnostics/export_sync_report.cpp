// The sync report written for support into the data folder's "soporte".
#include <fmt/format.h>

#include "commands/support/backup/backup.hpp"
#include "commands/support/diagnostics/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/local_stamp.hpp"
#include "platform/file_sync.hpp"
#include "platform/open_external.hpp"
#include "support_data/sync_report.hpp"

namespace mq::diagnostics {

Result<std::string> export_sync_report(db::Database& db) {
  // The report names the company, its users and its outbox: a private folder.
  const std::filesystem::path folder = db.data_dir() / "soporte";
  if (auto made = backup::make_private_folder(folder); !made.ok()) {
    return Error{fmt::format("Error creando carpeta de soporte: {}", made.error().message)};
  }
  const time::TimePoint now = time::now();
  const std::string name = "reporte_sync_" + time::local_file_stamp(now) + ".txt";
  std::string report;
  {
    auto guard = TRY(db.read());
    report = support_data::build_sync_report(guard.conn(), now, {});
  }
  if (auto written = platform::replace_file(folder / name, report); !written.ok()) {
    return Error{fmt::format("Error guardando reporte de sincronización: {}", written.error().message)};
  }
  platform::open_external(folder.string()).ignore("the report is written; opening its folder is a courtesy");
  return name;
}

}  // namespace mq::diagnostics
