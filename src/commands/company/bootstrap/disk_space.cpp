// Free space of the data folder's file system, for the low-disk warning.
#include <sys/statvfs.h>

#include <cmath>

#include "commands/company/bootstrap/operations.hpp"
#include "core/db/database.hpp"

namespace mq::bootstrap {

// Space available to an unprivileged user (f_bavail), as the warning is about
// what the program itself can still write.
Result<double> check_disk_space_gb(db::Database& db) {
  struct statvfs fs {};
  if (::statvfs(db.data_dir().c_str(), &fs) != 0) return 100.0;
  const double bytes = static_cast<double>(fs.f_bavail) * static_cast<double>(fs.f_frsize);
  return std::round(bytes / (1024.0 * 1024.0 * 1024.0) * 10.0) / 10.0;
}

}  // namespace mq::bootstrap
