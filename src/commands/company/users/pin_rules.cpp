// The PIN rules every user operation and the PIN reset share.
#include "commands/company/users/operations.hpp"
#include "commands/company/users/users.hpp"

#include "core/db/conn.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq {

Result<void> verify_pin_format(std::string_view pin) {
  const std::string_view trimmed = text::trim_unicode_space(pin);
  // Byte length is character length here: only ASCII digits pass.
  bool ok = trimmed.size() >= 4 && trimmed.size() <= 6;
  for (char ch : trimmed) ok = ok && ch >= '0' && ch <= '9';
  if (!ok) return Error{"El PIN debe tener entre 4 y 6 dígitos numéricos."};
  return success();
}

Result<bool> pin_lookup_in_use(db::Conn& c, std::string_view lookup, std::optional<std::int64_t> excluded_id) {
  const auto count = TRY(db::query_value<std::int64_t>(
      c, "Error", "SELECT COUNT(*) FROM desktop_users WHERE pin_lookup = ?1 AND is_active = 1 AND remote_id != ?2",
      lookup, excluded_id.value_or(-1)));
  return count.value_or(0) > 0;
}

Result<std::int64_t> count_active_admins(db::Conn& c) {
  const auto count = TRY(db::query_value<std::int64_t>(
      c, "Error", "SELECT COUNT(*) FROM desktop_users WHERE is_active = 1 AND role = 'admin'"));
  return count.value_or(0);
}

}  // namespace mq
