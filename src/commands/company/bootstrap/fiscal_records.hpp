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
  using json::field;
  using json::Presence;
  using R = FiscalRoutingInfo;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  return json::record_fields<R>(
      "FiscalRoutingInfo", field("emisor_type", &R::emisor_type, Presence::Defaulted),
      field("emisor_id", &R::emisor_id, kOpt).as_lenient(),
      field("rucadicional_id", &R::rucadicional_id, kOpt).as_lenient(),
      field("establecimiento_id", &R::establecimiento_id, kOpt).as_lenient(),
      field("ptoemision_id", &R::ptoemision_id, kOpt).as_lenient(), field("emisor_ruc", &R::emisor_ruc, kOpt),
      field("emisor_nombre", &R::emisor_nombre, kOpt), field("establecimiento", &R::establecimiento, kOpt),
      field("pto_emision", &R::pto_emision, kOpt), field("dir_establecimiento", &R::dir_establecimiento, kOpt));
}

// The issuer's key is `comercial_name`; the company's is `commercial_name`.
// The SRI portal password never reaches this record: only whether one is set.
struct IssuerInfo {
  std::int64_t remote_id = 0;
  std::string type;
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
  bool is_default = false;
  std::string sync_state;
  bool is_active = true;
  bool sri_clave_configured = false;
};
constexpr auto json_record(const IssuerInfo*) {
  using json::field;
  using json::Presence;
  using R = IssuerInfo;
  constexpr auto kDef = Presence::Defaulted;
  constexpr auto kOpt = Presence::OptionalDefaulted;
  // Only the id is required; an absent is_active reads false (the member's
  // true is the local table's default). sri_clave_configured is strict.
  return json::record_fields<R>(
      "IssuerInfo", field("remote_id", &R::remote_id).alias("id").as_lenient(), field("type", &R::type, kDef),
      field("ruc", &R::ruc, kDef), field("legal_name", &R::legal_name, kDef),
      field("comercial_name", &R::comercial_name, kOpt), field("tipo_sri", &R::tipo_sri, kOpt),
      field("invoice_environment", &R::invoice_environment, kOpt).as_lenient(),
      field("dir_matriz", &R::dir_matriz, kOpt), field("mandatory_accounting", &R::mandatory_accounting, kOpt),
      field("is_default", &R::is_default, kDef).as_lenient(), field("sync_state", &R::sync_state, kDef),
      field("is_active", &R::is_active, kDef).as_lenient(),
      field("sri_clave_configured", &R::sri_clave_configured, kDef));
}

struct PtoEmisionSequences {
  std::int64_t secuencial_factura = 0;
  std::string codigo_establecimiento;
  std::string codigo_pto_emision;
};
constexpr auto json_record(const PtoEmisionSequences*) {
  using json::field;
  using R = PtoEmisionSequences;
  return json::record_fields<R>("PtoEmisionSequences", field("secuencial_factura", &R::secuencial_factura),
                                field("codigo_establecimiento", &R::codigo_establecimiento),
                                field("codigo_pto_emision", &R::codigo_pto_emision));
}

}  // namespace mq::bootstrap
