/*
 * Reads one app_meta row whose key is built from the company id: company 7 is looked up as
 * "formato_peso:7", so companies are set separately.
 */
#include "db/weight_format.hpp"

#include <fmt/format.h>

#include "core/command/session.hpp"
#include "db/queries/row_read.hpp"

namespace mq::db {

bool is_weight_format_enabled(const RequestCtx& ctx, Conn& c) {
  const auto key = fmt::format("formato_peso:{}", current_empresa_id(ctx, c));
  auto stmt = query_row(c, "SELECT value FROM app_meta WHERE key = ?1", key);
  if (!stmt.ok()) return false;
  auto value = read_text(*stmt, 0);
  return value.ok() && *value == "1";
}

}  // namespace mq::db
