#include <fmt/format.h>

#include "commands/support/backup/backup.hpp"
#include "commands/support/diagnostics/operations.hpp"
#include "core/db/database.hpp"
#include "core/time/local_stamp.hpp"
#include "platform/open_external.hpp"
#include "database_files/database_file.hpp"

namespace mq::diagnostics {

Result<std::string> export_database_diagnostics(db::Database& db) {
  // The copy carries the company's personal data: a private folder, a 0600
  // file, and one committed state of the live database rather than the
  // bytes of a file that is being written.
  const std::filesystem::path folder = db.data_dir() / "backups";
  if (auto made = backup::make_private_folder(folder); !made.ok()) {
    return Error{fmt::format("Error creando carpeta de respaldos: {}", made.error().message)};
  }
  const std::string name = "respaldo_db_" + time::local_file_stamp(time::now()) + ".db";
  if (auto copied = database_files::copy_live_database(db, folder / name); !copied.ok()) {
    return Error{fmt::format("Error exportando base de datos: {}", copied.error().message)};
  }
  platform::open_external(folder.string()).ignore("the copy is written; opening its folder is a courtesy");
  return name;
}

}  // namespace mq::diagnostics
