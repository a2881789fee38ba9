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
constexpr auto json_record(const IssuerInfo*) { return json::record_of<IssuerInfo>("IssuerInfo"); }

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
constexpr auto json_record(const PendingRucRow*) { return json::record_of<PendingRucRow>("PendingRucRow"); }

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
  using R = RucFormArgs;
  return json::record_of<R>(
      "RucFormArgs", json::member<&R::legal_name>().keyed("legalName"),
      json::member<&R::comercial_name>().keyed("comercialName"), json::member<&R::dir_matriz>().keyed("dirMatriz"),
      json::member<&R::tipo_sri>().keyed("tipoSri"), json::member<&R::clave_firma>().keyed("claveFirma").as_secret(),
      json::member<&R::clave_sri>().keyed("claveSri").as_secret(),
      json::member<&R::invoice_environment>().keyed("invoiceEnvironment"),
      json::member<&R::codigo_establecimiento>().keyed("codigoEstablecimiento"),
      json::member<&R::codigo_pto_emision>().keyed("codigoPtoEmision"),
      json::member<&R::p12_data>().keyed("p12Data").as_secret(), json::member<&R::p12_name>().keyed("p12Name"),
      json::member<&R::logo_data>().keyed("logoData"), json::member<&R::logo_name>().keyed("logoName"));
}

}  // namespace mq::ruc_adicional
