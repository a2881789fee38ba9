// The checks an invoice emission makes of the device and the issuer before it
// numbers anything.
#include "commands/company/fe_numbering/fe_numbering.hpp"
#include "commands/fiscal/fiscal_receipts/fiscal_receipts.hpp"
#include "commands/fiscal/invoice/emission.hpp"
#include "core/db/query.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::invoice {

// The device setting is read first, and a value of exactly "1" answers without touching the
// company row. After that, only a failed read is an error: no permissions value, text that does
// not parse as a JSON object, and a missing or non-boolean member all answer false, so
// {"electronic_billing_enabled":"true"}, a string, counts as off.
Result<bool> is_electronic_invoicing_enabled(db::Conn& c) {
  if (TRY(fiscal_receipts::get_meta_value_fiscal(c, "fe_enabled", "")) == "1") return true;
  const auto permissions =
      TRY(db::query_value<std::string>(c, "Error leyendo los permisos de la empresa",
                                       "SELECT global_permissions_json FROM companies LIMIT 1"));
  if (!permissions) return false;
  auto parsed = json::parse(*permissions);
  if (!parsed.ok() || !parsed->is_object()) return false;
  auto enabled = parsed->find("electronic_billing_enabled");
  return enabled != parsed->end() && enabled->is_boolean() && enabled->get<bool>();
}

Result<std::int64_t> issuer_environment(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  return fe_numbering::issuer_environment(c, rucadicional_id);
}

// A sale without rucadicional_id takes the 'sridata' issuer; any other takes the 'rucadicional'
// row whose remote_id matches. An unknown sale, an unmatched issuer and a NULL ruc all come back
// as empty text.
Result<std::string> sale_issuer_ruc(db::Conn& c, std::string_view local_id) {
  auto ruc = TRY(db::query_value<std::string>(
      c, "Error leyendo el RUC del emisor",
      "SELECT COALESCE(i.ruc, '') FROM sales s JOIN issuers_local i ON "
      "(s.rucadicional_id IS NULL AND i.issuer_type = 'sridata') OR "
      "(i.remote_id = s.rucadicional_id AND i.issuer_type = 'rucadicional') WHERE s.local_id = ?1 LIMIT 1",
      local_id));
  return ruc.value_or("");
}

// Refuses just the ten-digit form: "1712345678" is an error, while "1712345678001" passes.
Result<void> require_issuer_ruc(std::string_view ruc) {
  const std::string_view trimmed = text::trim_unicode_space(ruc);
  const bool identity_card =
      trimmed.size() == 10 && trimmed.find_first_not_of("0123456789") == std::string_view::npos;
  if (identity_card) return Error{"Para facturar electrónicamente necesitas tu RUC."};
  return success();
}

}  // namespace mq::invoice
