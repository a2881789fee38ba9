// What the automatic support report of a fiscal error names: the database
// file, this desktop, the cloud it talks to and the company.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mq::db { class Conn; }

namespace mq::cloud {

struct SupportReportContext {
  std::string database_path;
  std::string device_id;
  std::string cloud_base_url;
  std::int64_t empresa_id = 0;
};

// None when a piece is missing: no signed-in company above 0, no stored
// device id (or one that cannot be read), an unnamed database file.
std::optional<SupportReportContext> support_report_context(db::Conn& c);

}  // namespace mq::cloud
