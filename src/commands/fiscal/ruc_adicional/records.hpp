// Issuers as the page and the additional-RUC commands read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/record.hpp"

namespace mq::ruc_adicional {

// One issuer. The SRI portal password itself is never part of it.
struct IssuerInfo {
  std::int64_t remote_id = 0;
  std::string type;  // issuer_type: "sridata" or "rucadicional"
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;  // no default environment applied
  std::optional<std::string> dir_matriz;
  std::optional<std::string> mandatory_accounting;
  bool is_default = false;
  std::string sync_state = "synced";
  bool is_active = true;
  bool sri_clave_configured = false;
};
constexpr auto json_record(const IssuerInfo*) {
  using json::field;
  using R = IssuerInfo;
  return json::record_fields<R>(
      "IssuerInfo", field("remote_id", &R::remote_id), field("type", &R::type), field("ruc", &R::ruc),
      field("legal_name", &R::legal_name), field("comercial_name", &R::comercial_name),
      field("tipo_sri", &R::tipo_sri), field("invoice_environment", &R::invoice_environment),
      field("dir_matriz", &R::dir_matriz), field("mandatory_accounting", &R::mandatory_accounting),
      field("is_default", &R::is_default), field("sync_state", &R::sync_state), field("is_active", &R::is_active),
      field("sri_clave_configured", &R::sri_clave_configured));
}

// An additional RUC still waiting for its upload to the cloud.
struct PendingRucRow {
  std::int64_t remote_id = 0;  // provisional, negative
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> tipo_sri;
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> dir_matriz;
};
constexpr auto json_record(const PendingRucRow*) {
  using json::field;
  using R = PendingRucRow;
  return json::record_fields<R>("PendingRucRow", field("remote_id", &R::remote_id), field("ruc", &R::ruc),
                                field("legal_name", &R::legal_name), field("comercial_name", &R::comercial_name),
                                field("tipo_sri", &R::tipo_sri), field("invoice_environment", &R::invoice_environment),
                                field("dir_matriz", &R::dir_matriz));
}

// Of an additional RUC: whether it exists (active) and whether it is the
// default issuer.
struct RucState {
  bool exists = false;
  bool is_default = false;
};

// The form of an additional RUC as the page sends it. Nothing beyond the
// JSON kinds is checked here: the cloud judges the RUC, the files and codes.
struct RucFormArgs {
  std::string ruc;
  std::string legal_name;
  std::optional<std::string> comercial_name;
  std::optional<std::string> dir_matriz;
  std::optional<std::string> tipo_sri;
  std::optional<std::string> clave_firma;  // the .p12 pass phrase
  std::optional<std::string> clave_sri;    // the SRI portal password
  std::optional<std::int64_t> invoice_environment;
  std::optional<std::string> codigo_establecimiento;
  std::optional<std::string> codigo_pto_emision;
  std::optional<std::string> p12_data;  // data URL or bare Base64
  std::optional<std::string> p12_name;
  std::optional<std::string> logo_data;
  std::optional<std::string> logo_name;
};
constexpr auto json_record(const RucFormArgs*) {
  using json::field;
  using R = RucFormArgs;
  return json::record_fields<R>(
      "RucFormArgs", field("ruc", &R::ruc), field("legalName", &R::legal_name),
      field("comercialName", &R::comercial_name), field("dirMatriz", &R::dir_matriz), field("tipoSri", &R::tipo_sri),
      field("claveFirma", &R::clave_firma).as_secret(), field("claveSri", &R::clave_sri).as_secret(),
      field("invoiceEnvironment", &R::invoice_environment),
      field("codigoEstablecimiento", &R::codigo_establecimiento), field("codigoPtoEmision", &R::codigo_pto_emision),
      field("p12Data", &R::p12_data).as_secret(), field("p12Name", &R::p12_name), field("logoData", &R::logo_data),
      field("logoName", &R::logo_name));
}

}  // namespace mq::ruc_adicional
