// Issuers as the routing names them, and their default series settings.
#include "commands/company/fiscal_routing/issuer_settings.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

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

Result<IssuerSeries> stored_series_of(db::Conn& c, const IssuerKey& issuer) {
  constexpr std::string_view kContext = "No se pudo leer la configuración fiscal";
  // Each setting's company-wide key, then the issuer's own, then the value
  // without either.
  struct Setting {
    std::string_view prefix;
    std::string_view fallback;
  };
  constexpr Setting kSettings[] = {{"fe_establecimiento", "001"}, {"fe_pto_emision", "001"}, {"fe_dir_establecimiento", ""}};
  std::vector<std::string> keys;
  for (const Setting& setting : kSettings) {
    keys.emplace_back(setting.prefix);
    keys.push_back(issuer_setting_key(setting.prefix, issuer));
  }
  auto st = c.prepare("SELECT key, value FROM app_meta WHERE key IN (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!st.ok()) return db::db_error(kContext, st.error());
  for (std::size_t i = 0; i < keys.size(); ++i) st->bind(static_cast<int>(i) + 1, keys[i]);
  std::vector<std::optional<std::string>> values(keys.size());
  while (true) {
    const auto row = st->step();
    if (!row.ok()) return db::db_error(kContext, row.error());
    if (!*row) break;
    // A value that is not text counts as absent, as a single read has it.
    if (st->column_type(1) != db::ColType::Text) continue;
    const std::string key = st->text(0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) values[i] = st->text(1);
    }
  }
  std::vector<std::string> chosen;
  for (std::size_t s = 0; s < std::size(kSettings); ++s) {
    const auto& company_wide = values[2 * s];
    const auto& own = values[2 * s + 1];
    chosen.push_back(own ? *own : company_wide ? *company_wide : std::string(kSettings[s].fallback));
  }
  return IssuerSeries{EmissionCodes{.establecimiento = chosen[0], .pto_emision = chosen[1]}, chosen[2]};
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
