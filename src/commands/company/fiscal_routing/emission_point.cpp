// The series of a document at the moment of its emission.
#include "commands/company/fiscal_routing/fiscal_routing.hpp"
#include "commands/company/fiscal_routing/issuer_settings.hpp"
#include "commands/company/fiscal_routing/operations.hpp"
#include "core/text/unicode_space.hpp"

namespace mq::fiscal_routing {

// What the document carries takes precedence, and the issuer's settings fill in only the missing
// parts. Each part is decided separately, so a document can bring its own establishment and take
// the emission point from the settings.
Result<EmissionPoint> resolve_emission_point(db::Conn& c, std::optional<std::int64_t> rucadicional_id,
                                             const std::optional<std::string>& establecimiento,
                                             const std::optional<std::string>& pto_emision,
                                             const std::optional<std::string>& dir_establecimiento) {
  // The settings are read only for what the document does not carry.
  std::optional<IssuerKey> issuer;
  // Filled exactly when at least one code is missing, which is what makes the dereferences below
  // valid. With both codes present and only the address missing, the issuer is resolved but this
  // stays empty.
  std::optional<EmissionCodes> stored;
  if (!establecimiento || !pto_emision || !dir_establecimiento) issuer = TRY(resolve_issuer_key(c, rucadicional_id));
  if (!establecimiento || !pto_emision) stored = TRY(detail::stored_codes_of(c, *issuer));

  const std::string estab = establecimiento ? *establecimiento : stored->establecimiento;
  // This message is for a blank setting only; a code carried by the document goes straight to
  // normalize_fiscal_code.
  if (!establecimiento && text::trim_unicode_space(estab).empty()) {
    return Error{"La venta no tiene establecimiento fiscal configurado."};
  }
  const std::string pto = pto_emision ? *pto_emision : stored->pto_emision;
  if (!pto_emision && text::trim_unicode_space(pto).empty()) {
    return Error{"La venta no tiene punto de emisión fiscal configurado."};
  }
  EmissionPoint point;
  // An address that is present but empty is still the document's own and is not replaced from the
  // settings.
  if (dir_establecimiento) {
    point.dir_establecimiento = *dir_establecimiento;
  } else {
    point.dir_establecimiento = TRY(detail::stored_address_of(c, *issuer));
  }
  point.establecimiento = TRY(normalize_fiscal_code(estab));
  point.pto_emision = TRY(normalize_fiscal_code(pto));
  return point;
}

}  // namespace mq::fiscal_routing
