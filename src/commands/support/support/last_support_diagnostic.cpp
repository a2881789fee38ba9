#include "commands/support/support/support.hpp"
#include "core/db/database.hpp"

namespace mq::support {

Result<std::optional<support_data::LastSent>> last_support_diagnostic(db::Database& db) {
  // The store alone answers: the database connection is not touched.
  return support_data::last_report_sent(db.data_dir());
}

}  // namespace mq::support
