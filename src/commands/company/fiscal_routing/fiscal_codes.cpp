// The shared checks of the routing: the emission mode and the shape of an
// establishment or emission point code.
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fiscal_routing {

std::string parse_emission_mode(const std::optional<std::string>& text) {
  if (text && text::trim_unicode_space(*text) == kModeWarehouse) return std::string(kModeWarehouse);
  return std::string(kModeRucSelector);
}

Result<std::string> invoice_emission_mode(db::Conn& c, std::int64_t empresa_id) {
  auto stmt = c.prepare("SELECT invoice_emission_mode FROM fiscal_emission_settings_local WHERE empresa_id = ?1");
  constexpr std::string_view kContext = "No se pudo leer el modo de emisión fiscal";
  if (!stmt.ok()) return db::db_error(kContext, stmt.error());
  stmt->bind(1, empresa_id);
  auto row = stmt->step();
  if (!row.ok()) return db::db_error(kContext, row.error());
  if (!*row || stmt->column_type(0) != db::ColType::Text) return parse_emission_mode(std::nullopt);
  return parse_emission_mode(stmt->text(0));
}

Result<std::string> normalize_fiscal_code(std::string_view code) {
  const std::string_view trimmed = text::trim_unicode_space(code);
  bool digits = !trimmed.empty() && trimmed.size() <= 3;
  for (char ch : trimmed) digits = digits && ch >= '0' && ch <= '9';
  if (!digits) {
    return Error{
        "INVOICE_WAREHOUSE_CONFIGURATION_INVALID: El establecimiento y punto de emisión deben tener entre 1 y 3 "
        "dígitos."};
  }
  return std::string(3 - trimmed.size(), '0') + std::string(trimmed);
}

std::optional<std::string> non_blank_text(const std::optional<std::string>& text) {
  if (!text || text::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

}  // namespace mq::fiscal_routing
