// The electronic-invoicing parts of the company's master-data record: the
// fiscal routing, the issuers and the emission point's sequences. Member
// order is the key order of the record form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/record.hpp"

namespace mq::bootstrap {

// Fiscal route of one warehouse. Except for emisor_type, each field is optional, so a stored route
// may name its issuer and leave out the codes or ids. warehouse_row builds one only when the
// joined route has an emisor_type.
struct FiscalRoutingInfo {
  std::string emisor_type;
  std::optional<std::int64_t> emisor_id;
  std::optional<std::int64_t> rucadicional_id;
  std::optional<std::int64_t> establecimiento_id;
  std::optional<std::int64_t> ptoemision_id;
  std::optional<std::string> emisor_ruc;
  std::optional<std::string> emisor_nombre;
  std::optional<std::string> establecimiento;
  std::optional<std::string> pto_emision;
  std::optional<std::string> dir_establecimiento;
};
constexpr auto json_record(const FiscalRoutingInfo*) {
  using R = FiscalRoutingInfo;
  // The four ids are read leniently on top of this, so an id of the wrong kind leaves just that id
  // unset. The texts are not lenient.
  constexpr auto kOpt = json::Presence::OptionalDefaulted;
  return json::record_of<R>("FiscalRoutingInfo", json::member<&R::emisor_type>(json::Presence::Defaulted),
                            json::member<&R::emisor_id>(kOpt).as_lenient(),
                            json::member<&R::rucadicional_id>(kOpt).as_lenient(),
                            json::member<&R::establecimiento_id>(kOpt).as_lenient(),
                            json::member<&R::ptoemision_id>(kOpt).as_lenient(), json::member<&R::emisor_ruc>(kOpt),
                            json::member<&R::emisor_nombre>(kOpt), json::member<&R::establecimiento>(kOpt),
                            json::member<&R::pto_emision>(kOpt), json::member<&R::dir_establecimiento>(kOpt));
}

// The issuer's key is `comercial_name`; the company's is `commercial_name`.
// The SRI portal password never reaches this record: only whether one is set.
struct IssuerInfo {
  // The only member given no presence of its own. It also goes by the key id, so both spellings
  // lead to this one field.
  std::int64_t remote_id = 0;
  std::string type;
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  // Stays empty when the issuer has no environment stored, so a consumer can tell unset from any
  // real number.
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
  bool is_default = false;
  std::string sync_state;
  bool is_active = true;
  // Worked out by issuer_row from the stored password, true only when the text holds something
  // besides white space. The flag is not lenient, unlike is_default and is_active.
  bool sri_clave_configured = false;
};
constexpr auto json_record(const IssuerInfo*) {
  using R = IssuerInfo;
  constexpr auto kDef = json::Presence::Defaulted;
  constexpr auto kOpt = json::Presence::OptionalDefaulted;
  return json::record_of<R>(
      "IssuerInfo", json::member<&R::remote_id>().alias("id").as_lenient(), json::member<&R::type>(kDef),
      json::member<&R::ruc>(kDef), json::member<&R::legal_name>(kDef), json::member<&R::comercial_name>(kOpt),
      json::member<&R::tipo_sri>(kOpt), json::member<&R::invoice_environment>(kOpt).as_lenient(),
      json::member<&R::dir_matriz>(kOpt), json::member<&R::mandatory_accounting>(kOpt),
      json::member<&R::is_default>(kDef).as_lenient(), json::member<&R::sync_state>(kDef),
      json::member<&R::is_active>(kDef).as_lenient(), json::member<&R::sri_clave_configured>(kDef));
}

// Holds the invoice sequence number next to the two codes that identify its emission point. The
// codes are text, which keeps leading zeros: "001" would become 1 as a number.
struct PtoEmisionSequences {
  std::int64_t secuencial_factura = 0;
  std::string codigo_establecimiento;
  std::string codigo_pto_emision;
};
// No member needs a presence, alias or leniency of its own, so only the record's name is given.
constexpr auto json_record(const PtoEmisionSequences*) {
  return json::record_of<PtoEmisionSequences>("PtoEmisionSequences");
}

}  // namespace mq::bootstrap
