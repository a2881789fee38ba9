// Issuers as the routing names them, and their default series settings.
#include "commands/company/fiscal_routing/issuer_settings.hpp"

#include <fmt/format.h>

#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "core/db/query.hpp"
#include "db/queries/meta_queries.hpp"

namespace mq::fiscal_routing {

namespace detail {

namespace {

std::string issuer_setting_key(std::string_view prefix, const IssuerKey& issuer) {
  return fmt::format("{}:{}:{}", prefix, issuer.type, issuer.id);
}

}  // namespace

Result<EmissionCodes> stored_codes_of(db::Conn& c, const IssuerKey& issuer) {
  EmissionCodes codes;
  std::string company_wide = TRY(get_meta_value_or(c, "fe_establecimiento", "001"));
  codes.establecimiento =
      TRY(get_meta_value_or(c, issuer_setting_key("fe_establecimiento", issuer), std::move(company_wide)));
  company_wide = TRY(get_meta_value_or(c, "fe_pto_emision", "001"));
  codes.pto_emision = TRY(get_meta_value_or(c, issuer_setting_key("fe_pto_emision", issuer), std::move(company_wide)));
  return codes;
}

Result<std::string> stored_address_of(db::Conn& c, const IssuerKey& issuer) {
  std::string company_wide = TRY(get_meta_value_or(c, "fe_dir_establecimiento", ""));
  return get_meta_value_or(c, issuer_setting_key("fe_dir_establecimiento", issuer), std::move(company_wide));
}

}  // namespace detail

Result<void> ensure_issuer_allowed(db::Conn& c, std::string_view issuer_type, std::int64_t issuer_id) {
  auto found = db::query_exists(c, "Error buscando el emisor",
                                "SELECT 1 FROM issuers_local WHERE remote_id = ?1 AND issuer_type = ?2 AND is_active = 1",
                                issuer_id, issuer_type);
  if (!found.ok() || !*found) {
    return Error{"INVOICE_EMITTER_NOT_ALLOWED: El emisor fiscal no pertenece a esta empresa o está inactivo."};
  }
  return success();
}

Result<IssuerKey> resolve_issuer_key(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  if (rucadicional_id) return IssuerKey{"rucadicional", *rucadicional_id};
  auto id = TRY(db::query_value<std::int64_t>(
      c, "No se pudo leer el emisor principal",
      "SELECT remote_id FROM issuers_local WHERE issuer_type = 'sridata' AND is_active = 1 ORDER BY rowid LIMIT 1"));
  return IssuerKey{"sridata", id.value_or(0)};
}

Result<std::string> get_meta_value_or(db::Conn& c, std::string_view key, std::string fallback) {
  auto value = TRY(db::read_meta_text(c, "No se pudo leer la configuración fiscal", key));
  if (!value) return fallback;
  return std::move(*value);
}

Result<EmissionCodes> stored_emission_codes(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  const IssuerKey issuer = TRY(resolve_issuer_key(c, rucadicional_id));
  return detail::stored_codes_of(c, issuer);
}

Result<EmissionCodes> issuer_emission_codes(db::Conn& c, std::optional<std::int64_t> rucadicional_id) {
  EmissionCodes codes = TRY(stored_emission_codes(c, rucadicional_id));
  if (auto normal = normalize_fiscal_code(codes.establecimiento); normal.ok()) codes.establecimiento = *normal;
  if (auto normal = normalize_fiscal_code(codes.pto_emision); normal.ok()) codes.pto_emision = *normal;
  return codes;
}

}  // namespace mq::fiscal_routing
