/*
 * One query decides the address: a stored value that is not blank wins, a missing or blank one
 * falls through to the built-in default, and a database failure returns an error instead of that
 * default.
 */
#include "cloud/base_url.hpp"

#include "core/db/conn.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::cloud {

Result<std::string> resolve_cloud_base_url(db::Conn& c) {
  constexpr std::string_view kContext = "Error leyendo la dirección de la nube";
  auto stmt = c.prepare("SELECT value FROM app_meta WHERE key = 'cloud_base_url'");
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (*row) {
    std::string value = stmt->text(0);
    if (!text::trim_unicode_space(value).empty()) return value;
  }
  return default_cloud_base_url();
}

}  // namespace mq::cloud
