// The settings of the `app_meta` table a fiscal step reads.
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fiscal_receipts {

Result<std::string> get_meta_value_fiscal(db::Conn& c, std::string_view key, std::string fallback) {
  auto value = TRY(db::query_value<std::string>(
      c, "Error leyendo la configuración fiscal", "SELECT value FROM app_meta WHERE key = ?1", key));
  if (!value || text::trim_unicode_space(*value).empty()) return fallback;
  return *value;
}

}  // namespace mq::fiscal_receipts
